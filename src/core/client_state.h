#pragma once
// What the gateway client keeps for the whole run: the transfer display's counts, and where the
// HTTP clients of the request attempts come from.
#include <cstdint>
#include <memory>
#include <utility>

#include "http/http_client.h"

namespace tessary {

// The byte counts behind the transfer display.
struct TransferProgress {
  int64_t transferred_total = 0;
  int64_t last_work_count = 0;
  int64_t expected_total = -1;  // -1: unset
  int64_t request_body_size = 0;
  int64_t block_length = 0;  // raw length of the block being uploaded; 0 until the first block upload
};

class ClientState {
 public:
  TransferProgress progress;

  // Tests hand in their own clients; by default every attempt gets a new libcurl client, and the
  // clients of the run share their open connections (one per server and TLS version).
  void SetClientFactory(HttpClientFactory factory) { factory_ = std::move(factory); }
  std::unique_ptr<HttpClient> NewClient() { return factory_ ? factory_() : MakeCurlClient(&connections_); }

 private:
  HttpClientFactory factory_;
  ConnectionCache connections_;
};

}  // namespace tessary
