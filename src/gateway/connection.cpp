/*
 * Prepares an HttpClient's settings before a request. Both entry points go through Configure,
 * which resets the settings, sets TLS from the session, wires progress callbacks according to
 * whether the progress bar is visible, and fills the proxy. The proxy comes either from fixed
 * settings or, via GetIEHTTPProxy, from the http_proxy and no_proxy environment variables.
 * kTlsNames maps the version names callers pass to a protocol and a log line.
 */
#include "gateway/connection.h"

#include "base/text.h"
#include "core/agent.h"
#include "gateway/progress.h"

namespace tessary {
namespace {

struct TlsName {
  const char* name;
  TlsProtocol protocol;
  const char* log_line;
};

// "ssl3" maps to the same protocol as "tls1" and differs only in its log line; a name not listed
// here means negotiation.
constexpr TlsName kTlsNames[] = {
    {"tls1_2", TlsProtocol::kTls1_2, "Trying TLSv1_2"},
    {"tls1_1", TlsProtocol::kTls1_1, "Trying TLSv1_1"},
    {"tls1", TlsProtocol::kTls1_0, "Trying TLSv1"},
    {"ssl3", TlsProtocol::kTls1_0, "Trying SSLv3"},
};
constexpr const char* kNegotiateLine = "Trying SSLv23";

void ConnectEvents(Agent& agent, TransferEvents& events) {
  // Cleared first so a reused client keeps no earlier callbacks; the callbacks hold `agent` by
  // reference, so it must outlive the client's transfers.
  events = {};
  if (agent.ui().ProgressBarVisible()) {
    events.work_begin = [&agent](Direction d, int64_t maximum) { IdHTTPWorkBegin(agent, d, maximum); };
    events.work = [&agent](Direction d, int64_t count) { IdHTTPWork(agent, d, count); };
    events.work_end = [&agent](Direction d) { IdHTTPWorkEnd(agent, d); };
  } else {
    events.work = [&agent](Direction d, int64_t count) { IdHTTP1Work(agent, d, count); };
  }
}

void ConfigureProxy(Agent& agent, ProxySettings& proxy) {
  Settings& settings = agent.settings;
  const std::string& server = agent.session.strServer;
  proxy = {};
  // Only an exact "no" selects the fixed proxy settings; any other value, empty included, uses the
  // environment.
  if (settings.ReadSetting("AutoDetect") == "no") {
    // The server must be one whole item of the list; a longer name containing it does not count.
    const std::string list = ";" + settings.ReadSetting("NoProxyFor") + ";";
    if (list.find(";" + server + ";") == std::string::npos) {
      const std::string host = settings.ReadSetting("ProxyServer");
      const std::string port = settings.ReadSetting("ProxyPort");
      if (!host.empty()) proxy.host = host;
      if (!port.empty()) proxy.port = StrToInt(port);
    }
  } else {
    std::string host, port;
    if (GetIEHTTPProxy(agent, server, host, port)) {
      proxy.host = host;
      proxy.port = StrToInt(port);
    }
  }
  // Without a proxy host no credentials are read.
  if (proxy.host.empty()) return;
  proxy.username = settings.ReadSetting("ProxyUsername");
  proxy.password = settings.ReadSetting("ProxyPassword");
  // The password is registered with the log's AddSecret as soon as it is read.
  agent.log.AddSecret(proxy.password);
  proxy.basic_up_front = settings.ReadSetting("BasicAuthentication") == "yes";
}

void Configure(Agent& agent, HttpClient& client, const std::string* tls_version, const char* name) {
  agent.log.LogProfile(std::string("Begin ") + name);
  ClientSettings& s = client.settings();
  s = {};
  if (agent.session.UseSsl) {
    s.tls_layer = true;
    s.tls_protocol = TlsProtocol::kNegotiate;
    // Without a version the protocol stays kNegotiate and no "Trying" line is logged.
    if (tls_version != nullptr) {
      s.tls_protocol = TlsProtocolFor(*tls_version);
      const char* line = kNegotiateLine;
      for (const TlsName& entry : kTlsNames) {
        // An unknown name keeps the "Trying SSLv23" line, matching TlsProtocolFor's fallback to
        // negotiation.
        if (*tls_version == entry.name) line = entry.log_line;
      }
      agent.log.LogDebugExtended(line);
    }
    // The extra CA file applies only to TLS connections.
    s.extra_ca_file = agent.settings.ReadSetting("TlsCaFile");
  }
  ConnectEvents(agent, s.events);
  ConfigureProxy(agent, s.proxy);
  agent.log.LogProfile(std::string("End ") + name);
}

// The value of the "name=value" item whose name matches (letter case ignored), as a string list's
// Values does.
std::string ValueOf(const std::vector<std::string>& items, const std::string& name) {
  // The first matching item wins: {"https=p:1", "HTTP=q:8080"} with "http" gives "q:8080"; no
  // match gives "".
  for (const std::string& item : items) {
    const size_t eq = item.find('=');
    if (eq != std::string::npos && EqualsIgnoringCase(std::string_view(item).substr(0, eq), name)) {
      return item.substr(eq + 1);
    }
  }
  return {};
}

std::string FirstSet(const Env& env, const char* lower, const char* upper) {
  // The lower-case variable wins whenever it is not empty.
  std::string value = env.Get(lower).value_or("");
  if (value.empty()) value = env.Get(upper).value_or("");
  return value;
}

}  // namespace

TlsProtocol TlsProtocolFor(const std::string& name) {
  for (const TlsName& entry : kTlsNames) {
    if (name == entry.name) return entry.protocol;
  }
  return TlsProtocol::kNegotiate;
}

void HTTPConnectExtended(Agent& agent, HttpClient& client, const std::string& tls_version) {
  Configure(agent, client, &tls_version, "HTTPConnectExtended");
}

void HTTPConnect(Agent& agent, HttpClient& client) {
  Configure(agent, client, nullptr, "HTTPConnect");
}

bool GetIEHTTPProxy(Agent& agent, const std::string& server, std::string& host, std::string& port) {
  agent.log.LogDebugExtended("GetIEHTTPProxy Started");
  host.clear();
  port.clear();

  // The proxy environment stands for the system's proxy values: http_proxy is the proxy server (and
  // switches it on when not empty), no_proxy the exception list.
  std::string proxy_server = FirstSet(agent.env(), "http_proxy", "HTTP_PROXY");
  // The environment's URL form may end with "/"; the system value never does.
  if (!proxy_server.empty() && proxy_server.back() == '/') proxy_server.pop_back();
  // Commas become semicolons here and back to commas for splitting below, so either separator
  // works in no_proxy.
  const std::string proxy_override = ReplaceAll(FirstSet(agent.env(), "no_proxy", "NO_PROXY"), ",", ";");
  bool enabled = !proxy_server.empty();
  proxy_server = ReplaceAll(proxy_server, "http://", "");

  if (enabled && !proxy_override.empty()) {
    for (std::string item : SplitCommaText(ReplaceAll(proxy_override, ";", ","))) {
      if (item.empty()) continue;
      // A leading "*" is dropped and the rest matched anywhere in the server: "*.corp" turns the
      // proxy off for "files.corp.lan".
      if (item.front() == '*') item.erase(0, 1);
      if (!item.empty() && server.find(item) != std::string::npos) {
        enabled = false;
        break;
      }
    }
  }
  // A per-scheme value such as "http=h:1;https=h:2" is reduced to its http entry, "h:1".
  if (enabled && proxy_server.find("http=") != std::string::npos) {
    proxy_server = ValueOf(SplitCommaText(ReplaceAll(proxy_server, ";", ",")), "http");
  }
  if (enabled) {
    const size_t colon = proxy_server.find(':');
    // Without a colon there is no host, and the "port" is the text's first five characters.
    host = colon == std::string::npos ? "" : proxy_server.substr(0, colon);
    // "proxy:8080" gives "proxy" and "8080"; "proxy:80801234" cuts the port to "80801"; "proxy"
    // alone gives host "" and port "proxy".
    port = proxy_server.substr(colon == std::string::npos ? 0 : colon + 1, 5);
  }
  agent.log.LogDebugExtended("GetIEHTTPProxy Ended");
  // True can come with an empty host, in which case ConfigureProxy ends up with no proxy.
  return enabled;
}

}  // namespace tessary
