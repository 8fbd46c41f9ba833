#pragma once
// What the gateway client keeps for the whole run: the transfer display's counts, and where the
// HTTP clients of the request attempts come from.
#include <memory>
#include <utility>

#include "gateway/http_client.h"
#include "gateway/progress.h"

namespace tessary {

class Gateway {
 public:
  TransferProgress progress;

  // Tests hand in their own clients; by default every attempt gets a new libcurl client.
  void SetClientFactory(HttpClientFactory factory) { factory_ = std::move(factory); }
  std::unique_ptr<HttpClient> NewClient() const { return factory_ ? factory_() : MakeCurlClient(); }

 private:
  HttpClientFactory factory_;
};

}  // namespace tessary
