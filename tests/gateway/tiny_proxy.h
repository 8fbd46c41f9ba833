#pragma once
// A real HTTP proxy for a test: Debian's tinyproxy in the foreground on a free loopback port, with
// Basic authentication, its own folder and log, stopped in the destructor.
#include <sys/types.h>

#include <string>

namespace tessary::testing {

class TinyProxy {
 public:
  TinyProxy(const std::string& user, const std::string& password);
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  static bool Available();
  int port() const { return port_; }

  // Requests the proxy received (a challenged request counts twice) and connections it opened
  // onward to a server, from its log.
  int Requests() const;
  int Forwarded() const;
  std::string LogText() const;

 private:
  std::string folder_;
  std::string log_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tessary::testing
