/*
 * Resolves host names to dotted IPv4 addresses and pings an IPv4 address. Ping first opens a
 * datagram ICMP socket, and only if that fails a raw one, then sends its own echo requests through
 * EchoOnce. When sockets are turned off or neither kind opens, it runs the system ping program
 * once per attempt instead. Only a program that cannot be spawned gives kCannotSend; every other
 * failure is kNoReply.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace tessary {
namespace {

// The Internet checksum: big-endian 16-bit words are summed, carries are folded back in and the
// sum is complemented; e.g. bytes 08 00 00 00 sum to 0x0800 and give 0xF7FF.
uint16_t Checksum(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (size % 2) sum += static_cast<uint32_t>(bytes[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  // The sum was built in network order, so it is swapped back before it is stored into the header
  // field.
  return htons(static_cast<uint16_t>(~sum));
}

// Closes the descriptor on every return path of Ping; a descriptor of -1 from a failed open is
// never closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// One echo over an open ICMP socket. `raw`: replies arrive with their IP header.
bool EchoOnce(int fd, bool raw, const in_addr& target, uint16_t sequence, std::chrono::milliseconds timeout) {
  // Value-initialised, so the checksum field is zero while the checksum is computed; that
  // computation must stay after every other field is set.
  icmphdr request{};
  request.type = ICMP_ECHO;
  request.un.echo.id = htons(static_cast<uint16_t>(getpid()));
  request.un.echo.sequence = htons(sequence);
  request.checksum = Checksum(&request, sizeof request);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = target;
  if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    return false;

  // One deadline covers the whole wait, so stray packets that are skipped do not lengthen it; each
  // poll gets only the time that is left.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left rounds down to zero and ends the wait instead of polling with a
    // zero timeout.
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A poll timeout or poll error both count as no reply.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    uint8_t reply[256];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    ssize_t n = ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n <= 0) continue;
    // The low nibble of the first IP byte counts the header length in 4-byte words; e.g. 0x45
    // gives an offset of 20.
    size_t offset = raw ? static_cast<size_t>((reply[0] & 0x0f) * 4) : 0;
    // Packets too short to hold an ICMP header after that offset are skipped.
    if (static_cast<size_t>(n) < offset + sizeof(icmphdr)) continue;
    icmphdr answer;
    std::memcpy(&answer, reply + offset, sizeof answer);
    if (answer.type != ICMP_ECHOREPLY) continue;
    // A reply counts only from the address that was pinged.
    if (from.sin_addr.s_addr != target.s_addr) continue;
    // A raw socket sees every ICMP reply reaching the host, so the identifier taken from the
    // process id picks out this process's echoes.
    if (raw && answer.un.echo.id != request.un.echo.id) continue;
    return true;
  }
}

// The system's ping program, which Debian installs with the capability an ordinary user lacks. Once
// it runs, echo requests can be sent: any failure of it (a network it cannot reach, say) means no
// reply, not that this machine has no way to send one.
PingResult PingProgram(const std::string& program, const std::string& dotted, int attempts,
                       std::chrono::milliseconds timeout) {
  // The timeout is given in seconds with a fraction; e.g. 1500 ms becomes "1.500000".
  const std::string wait = std::to_string(timeout.count() / 1000.0);
  for (int i = 0; i < attempts; ++i) {
    // Each run sends a single echo (-c 1), skips name lookup (-n) and prints only a summary (-q);
    // attempts repeat the run.
    std::string args[] = {"ping", "-n", "-q", "-c", "1", "-W", wait, dotted};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                    args[5].data(), args[6].data(), args[7].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams of the program are discarded.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn stops at once without further attempts.
    if (rc != 0) return PingResult::kCannotSend;
    int status = 0;
    // An interrupted waitpid is retried so that the child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit status 0 means a reply; any other ending moves on to the next attempt.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return PingResult::kReply;
  }
  return PingResult::kNoReply;
}

class PosixNet : public Net {
 public:
  PosixNet(std::string ping_program, bool sockets)
      : ping_program_(std::move(ping_program)), sockets_(sockets) {}

  // An empty host, or a lookup that fails, gives an empty list. The stream hint keeps getaddrinfo
  // from listing each address once per socket type.
  std::vector<std::string> ResolveIPv4(const std::string& host) override {
    std::vector<std::string> addresses;
    if (host.empty()) return addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return addresses;
    for (addrinfo* a = result; a != nullptr; a = a->ai_next) {
      char text[INET_ADDRSTRLEN];
      auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) addresses.emplace_back(text);
    }
    ::freeaddrinfo(result);
    return addresses;
  }

  PingResult Ping(const std::string& dotted, int attempts, std::chrono::milliseconds timeout) override {
    in_addr target{};
    // Text that is not a dotted IPv4 address is reported as no reply, not as kCannotSend.
    if (::inet_pton(AF_INET, dotted.c_str(), &target) != 1) return PingResult::kNoReply;
    for (bool raw : {false, true}) {
      if (!sockets_) break;
      // SOCK_CLOEXEC keeps the socket out of any program started while it is open.
      Socket socket(::socket(AF_INET, (raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, IPPROTO_ICMP));
      // A socket this user may not open moves on to the raw kind, and after that to the program.
      if (socket.fd() < 0) continue;
      for (int i = 0; i < attempts; ++i) {
        if (EchoOnce(socket.fd(), raw, target, static_cast<uint16_t>(i + 1), timeout))
          return PingResult::kReply;
      }
      // Once a socket has opened, having no reply on it ends the search; the program is not tried.
      return PingResult::kNoReply;
    }
    return PingProgram(ping_program_, dotted, attempts, timeout);
  }

 private:
  std::string ping_program_;
  bool sockets_;
};

}  // namespace

// Passing false for sockets always sends pings through ping_program.
std::unique_ptr<Net> MakePosixNet(const std::string& ping_program, bool sockets) {
  return std::make_unique<PosixNet>(ping_program, sockets);
}

}  // namespace tessary
