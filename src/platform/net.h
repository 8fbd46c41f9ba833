#pragma once
// Name resolution and the ICMP echo, for deciding whether a server is reached over IPv4.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tessary {

enum class PingResult {
  kReply,       // an echo reply came from the pinged address
  kNoReply,     // nothing (or only replies from other addresses) within the time
  kCannotSend,  // no way to send an echo request on this machine
};

class Net {
 public:
  virtual ~Net() = default;
  // The host's IPv4 addresses as dotted texts, in the resolver's order; empty on failure.
  virtual std::vector<std::string> ResolveIPv4(const std::string& host) = 0;
  // Up to `attempts` echo requests without payload, each waiting `timeout` for a reply.
  virtual PingResult Ping(const std::string& dotted, int attempts, std::chrono::milliseconds timeout) = 0;
};

// Echoes go over an ICMP socket where the user may open one, else through `ping_program` (searched
// in PATH). `sockets` false goes straight to the program (tests of that path).
std::unique_ptr<Net> MakePosixNet(const std::string& ping_program = "ping", bool sockets = true);

}  // namespace tessary
