/*
 * Works out how the server is addressed. HostWithoutPort strips brackets and port from a
 * "host[:port]" text and feeds both other routines. checkIPv4 takes the host from the session or
 * the "Server" setting, honours ForceIpType, and otherwise resolves and pings the first IPv4
 * address. ResolveUploadHost swaps the server for one of its IPv4 addresses when IPBasedHosting is
 * on, re-attaching the port with PortSuffix.
 */
#include "gateway/address_check.h"

#include "core/agent.h"
#include "platform/net.h"

namespace tessary {

// "[::1]:8080" gives "::1", "host:443" gives "host", "fe80::1" stays whole, and an unclosed "[::1"
// gives "::1".
std::string HostWithoutPort(const std::string& server) {
  if (!server.empty() && server.front() == '[') {
    size_t close = server.find(']');
    return close == std::string::npos ? server.substr(1) : server.substr(1, close - 1);
  }
  // More than one colon is an IPv6 literal without brackets: no port to strip.
  size_t colon = server.find(':');
  if (colon == std::string::npos || server.find(':', colon + 1) != std::string::npos) return server;
  return server.substr(0, colon);
}

namespace {

std::string PortSuffix(const std::string& server) {
  const std::string host = HostWithoutPort(server);
  size_t at = server.rfind(':');
  // "host:8080" gives ":8080"; "host" gives "" since nothing was stripped; "host:" gives ""
  // because nothing follows the colon.
  if (host == server || at == std::string::npos || at + 1 >= server.size()) return {};
  return server.substr(at);
}

}  // namespace

bool checkIPv4(Agent& agent) {
  Log& log = agent.log;
  std::string host = agent.session.strServer;
  log.LogLine("checkIPv4 Start check host " + host);
  // An empty or "dummy" session server, or one holding a path separator, falls back to the
  // configured server.
  if (host.empty() || host == "dummy") {
    log.LogLine("checkIPv4 Host is empty or dummy");
    host = agent.settings.ReadSetting("Server");
  }
  if (host.find_first_of("/\\") != std::string::npos) {
    log.LogLine("checkIPv4 Host is path");
    host = agent.settings.ReadSetting("Server");
  }
  log.LogLine("checkIPv4 Host is now " + host);

  const std::string forced = agent.settings.ReadSetting("ForceIpType");
  // A forced type skips the lookup and ping entirely.
  if (forced == "4") return true;
  if (forced == "6") return false;

  // A port belongs to the URL, not to the name that is looked up.
  const std::vector<std::string> addresses = agent.net().ResolveIPv4(HostWithoutPort(host));
  // No IPv4 address selects IPv6.
  if (addresses.empty()) return false;
  const std::string& address = addresses.front();
  log.LogLine("checkIPv4 Host IP found " + address);
  switch (agent.net().Ping(address, 3, std::chrono::milliseconds(200))) {
    case PingResult::kReply:
      return true;
    case PingResult::kNoReply:
      return false;
    case PingResult::kCannotSend:
      // Failing to send the ping is shown to the user and also selects IPv6.
      agent.ui().MessageBox("Invalid IcmpHandle");
      return false;
  }
  return false;
}

std::string ResolveUploadHost(Agent& agent, const std::string& server) {
  if (agent.settings.ReadSetting("IPBasedHosting") != "yes") return server;
  std::vector<std::string> addresses = agent.net().ResolveIPv4(HostWithoutPort(server));
  // Keeps at most the first eleven, so with fifteen addresses the eleventh is used and with three
  // the third.
  if (addresses.size() > 11) addresses.resize(11);
  // "srv:8080" resolving to two addresses gives the second address followed by ":8080".
  if (!addresses.empty()) return addresses.back() + PortSuffix(server);
  // A site whose name the workstations cannot resolve may have its address configured.
  const std::string name = agent.settings.ReadSetting("IPBasedHostingName");
  // The fallback needs the whole server text to equal the configured name, and its configured
  // address gets no port appended.
  if (!name.empty() && server == name) return agent.settings.ReadSetting("IPBasedHostingAddress");
  return {};
}

}  // namespace tessary
