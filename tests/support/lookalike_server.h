#pragma once
// A server that stands where the DMS server should be and cannot prove it is: it answers TLS with a
// certificate the client does not trust (or that names another host) and plain HTTP with "ok", on
// one port. It counts what reached it, so a test can tell whether a client fell back to clear text.
#include <atomic>
#include <string>
#include <thread>

namespace tessary::testing {

class LookalikeServer {
 public:
  // Listens on `host` (a loopback address) on a free port with this certificate and key (PEM).
  LookalikeServer(const std::string& host, const std::string& cert_pem, const std::string& key_pem);
  ~LookalikeServer();
  LookalikeServer(const LookalikeServer&) = delete;
  LookalikeServer& operator=(const LookalikeServer&) = delete;

  std::string Address() const { return host_ + ":" + std::to_string(port_); }  // the agent's server value
  int tls_handshakes() const { return tls_handshakes_; }
  int plain_requests() const { return plain_requests_; }

 private:
  void Serve();
  void Answer(int connection);

  std::string host_;
  int port_ = 0;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  void* context_ = nullptr;  // SSL_CTX
  std::atomic<int> tls_handshakes_{0};
  std::atomic<int> plain_requests_{0};
  std::thread thread_;
};

}  // namespace tessary::testing
