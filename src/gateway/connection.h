#pragma once
// Configures a fresh HTTP client before an attempt: the TLS layer with the protocol version to try,
// the transfer events of the progress window, and the proxy (the agent's own settings or the
// user's system proxy, each with its exception list). Makes no network traffic itself.
#include <string>

#include "http/http_client.h"

namespace tessary {

class Agent;

// The protocol a TLS version name selects: "tls1_2", "tls1_1", "tls1", "ssl3"; any other name
// negotiates. This TLS library has no SSL 3.0: "ssl3" takes its lowest version, TLS 1.0.
TlsProtocol TlsProtocolFor(const std::string& name);

// `client` configured in place for the session's transport (`UseSsl`) with the named TLS version.
// Throws ConversionError for a proxy port that is not a number.
void HTTPConnectExtended(Agent& agent, HttpClient& client, const std::string& tls_version);
// The same with the TLS version always negotiated and no version line logged.
void HTTPConnect(Agent& agent, HttpClient& client);

// The user's system proxy, taken from the proxy environment (http_proxy, no_proxy), when it is set
// and `server` is not excepted. `host` and `port` are cleared first and then filled.
bool GetIEHTTPProxy(Agent& agent, const std::string& server, std::string& host, std::string& port);

}  // namespace tessary
