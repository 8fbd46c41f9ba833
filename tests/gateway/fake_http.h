#pragma once
// HTTP clients without a network: every request is recorded with the settings it was sent with, and
// answered by the test's `answer` function (a reply, an HTTP error status or a failed transfer).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/http_client.h"

namespace tessary::testing {

struct FakeAnswer {
  long status = 200;
  std::string body;
  std::string error;       // not empty: the transfer fails with this message (a status >= 400 fails too)
  bool untrusted = false;  // the failure is a certificate the client could not verify
  std::vector<int64_t> receive_counts;  // progress events while the body arrives (default: one)

  static FakeAnswer Reply(std::string body, long status = 200) {
    return {status, std::move(body), {}, false, {}};
  }
  static FakeAnswer Fail(std::string message) { return {0, {}, std::move(message), false, {}}; }
  static FakeAnswer Untrusted(std::string message) { return {0, {}, std::move(message), true, {}}; }
  static FakeAnswer Status(long status) { return {status, "error page", {}, false, {}}; }
};

struct FakeExchange {
  HttpRequest request;
  ClientSettings settings;  // as configured when the request was sent
  int client = 0;           // which client object sent it (1 = the first created)
};

class FakeHttp {
 public:
  std::function<FakeAnswer(const FakeExchange&)> answer = [](const FakeExchange&) {
    return FakeAnswer::Reply("ok");
  };
  std::vector<FakeExchange> exchanges;
  int clients = 0;

  // No server answers: a command ends at its first request, and nothing reaches the network.
  static FakeHttp NoServer();

  HttpClientFactory Factory();
  // The URLs in the order they were requested, with the TLS layer marked as "tls:".
  std::vector<std::string> Urls() const;
};

}  // namespace tessary::testing
