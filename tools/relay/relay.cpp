// tessary-relay: a TCP relay that holds every piece of data for a fixed time in each direction, so that
// loopback behaves like a network with a round trip of twice that delay (this machine's kernel has no
// netem). For benchmarks of how many round trips the agent's requests cost.
//
//   tessary-relay --listen HOST:PORT --target HOST:PORT --delay-ms N
//
// Prints "listening HOST:PORT" once it accepts connections, then "connection N" for every connection
// it accepts, and serves until SIGINT or SIGTERM. Bandwidth is not limited: only the delay is added.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Address {
  std::string host;
  std::string port;
};

std::optional<Address> ParseAddress(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return Address{host, text.substr(colon + 1)};
}

int Connect(const Address& address) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

// One direction of a connection: what `from` sends reaches `to` `delay` later, in order.
class DelayedPipe {
 public:
  DelayedPipe(int from, int to, std::chrono::milliseconds delay) : from_(from), to_(to), delay_(delay) {}

  void Run() {
    std::thread writer([this] { Write(); });
    std::vector<char> buffer(64 * 1024);
    while (true) {
      const ssize_t n = read(from_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      if (n <= 0) {
        pieces_.push_back({Clock::now() + delay_, {}});  // the end: passed on after the delay too
        changed_.notify_all();
        break;
      }
      pieces_.push_back({Clock::now() + delay_, std::string(buffer.data(), static_cast<size_t>(n))});
      changed_.notify_all();
    }
    writer.join();
  }

 private:
  struct Piece {
    Clock::time_point due;
    std::string bytes;  // empty: the sender has finished
  };

  void Write() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return !pieces_.empty(); });
      Piece piece = std::move(pieces_.front());
      pieces_.pop_front();
      lock.unlock();
      std::this_thread::sleep_until(piece.due);
      if (piece.bytes.empty()) {
        shutdown(to_, SHUT_WR);
        return;
      }
      size_t done = 0;
      while (done < piece.bytes.size()) {
        const ssize_t n = send(to_, piece.bytes.data() + done, piece.bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          // The receiver is gone: stop reading from the sender as well.
          shutdown(from_, SHUT_RD);
          return;
        }
        done += static_cast<size_t>(n);
      }
      lock.lock();
    }
  }

  int from_;
  int to_;
  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;
};

void Serve(int client, const Address& target, std::chrono::milliseconds delay) {
  const int server = Connect(target);
  if (server < 0) {
    close(client);
    return;
  }
  DelayedPipe up(client, server, delay);
  DelayedPipe down(server, client, delay);
  std::thread upstream([&] { up.Run(); });
  down.Run();
  upstream.join();
  close(server);
  close(client);
}

int Usage() {
  std::cerr << "usage: tessary-relay --listen HOST:PORT --target HOST:PORT --delay-ms N\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Address> listen_at, target;
  long delay_ms = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--listen") {
      listen_at = ParseAddress(argv[i + 1]);
    } else if (option == "--target") {
      target = ParseAddress(argv[i + 1]);
    } else if (option == "--delay-ms") {
      delay_ms = std::strtol(argv[i + 1], nullptr, 10);
    } else {
      return Usage();
    }
  }
  if (argc % 2 == 0 || !listen_at || !target || delay_ms < 0) return Usage();
  signal(SIGPIPE, SIG_IGN);

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(listen_at->host.c_str(), listen_at->port.c_str(), &hints, &found) != 0 ||
      found == nullptr) {
    std::cerr << "cannot resolve " << listen_at->host << "\n";
    return 1;
  }
  const int listener = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listener < 0 || bind(listener, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener, 64) != 0) {
    std::cerr << "cannot listen on " << listen_at->host << ":" << listen_at->port << "\n";
    return 1;
  }
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (bound.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(bound);
    inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
    port = ntohs(a.sin6_port);
    std::printf("listening [%s]:%d\n", host, port);
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in&>(bound);
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    port = ntohs(a.sin_port);
    std::printf("listening %s:%d\n", host, port);
  }
  std::fflush(stdout);

  long connections = 0;
  while (true) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      break;
    }
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::printf("connection %ld\n", ++connections);
    std::fflush(stdout);
    std::thread(Serve, client, *target, std::chrono::milliseconds(delay_ms)).detach();
  }
  return 0;
}
