// The HTTP, HTTPS and control listeners of the gateway, each an httplib server on its own thread.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection_guard.h"
#include "gateway.h"

namespace tessary::gateway {

struct ListenAddress {
  std::string host;  // without brackets
  int port = 0;
};

// "127.0.0.1:0", "localhost:8080", "[::1]:0"; nullopt when malformed.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);
// The printable form: "127.0.0.1:8080" or "[::1]:8080".
std::string FormatAddress(const std::string& host, int port);

// Mode settings by name, as the control interface and the command line take them: transport
// (both, https-only, http-only), tls_min and tls_max (1.0, 1.1, 1.2, 1.3, default), put_encoding
// (auto, zlib, plain), whole_file (zlib, plain). Throws GatewayError 400 on anything else.
Modes ApplyModeSetting(Modes modes, const std::string& name, const std::string& value);
std::string FormatModes(const Modes& modes);
int ParseTlsVersion(const std::string& text);

// Routes of the control interface (see README.md); `shutdown` ends the program.
void InstallControlRoutes(httplib::Server& server, Gateway& gateway, std::function<void()> shutdown);

class Listeners {
 public:
  // `guard` (may be null) watches the connections of the HTTP and HTTPS listeners.
  Listeners(Gateway& gateway, ConnectionGuard* guard) : gateway_(gateway), guard_(guard) {}
  ~Listeners();

  // Binds at once so that the port is known; throws std::runtime_error on failure.
  void AddHttp(const ListenAddress& address);
  void AddHttps(const ListenAddress& address, const std::string& cert_file, const std::string& key_file);
  void AddControl(const ListenAddress& address, std::function<void()> shutdown);

  // "listening KIND HOST:PORT" for every listener, in the order they were added.
  std::vector<std::string> Describe() const;

  void Start();
  void Stop();

 private:
  struct Entry {
    std::string kind;
    std::string host;
    int port = 0;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
  };
  void Bind(Entry& entry, const ListenAddress& address);
  void Configure(httplib::Server& server);
  // What the HTTP and HTTPS listeners share: the gate's routes, body limit and connection guard.
  void ConfigureGate(httplib::Server& server, Transport transport);

  Gateway& gateway_;
  ConnectionGuard* guard_;
  int bound_socket_ = -1;  // the listening socket of the server being bound
  std::vector<Entry> entries_;
};

}  // namespace tessary::gateway
