#pragma once
// How the server is addressed: over IPv4 or IPv6 (decided once per run), and by name or by its
// IPv4 address for direct upload requests.
#include <string>

namespace tessary {

class Agent;

// True when the server answers over IPv4; false selects IPv6 (bracketed URLs).
bool checkIPv4(Agent& agent);

// The host text for a direct upload URL: the server itself, or with "IPBasedHosting" its last IPv4
// address (empty when it has none).
std::string ResolveUploadHost(Agent& agent, const std::string& server);

// The host of a "host[:port]" server text, without brackets or port.
std::string HostWithoutPort(const std::string& server);

}  // namespace tessary
