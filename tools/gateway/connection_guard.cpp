/*
 * Tracks accepted connections by descriptor so that slow or numerous clients can be cut off. The
 * accept hook calls Accepted, which ignores connections from listeners not passed to Watch and
 * shuts one down when its peer address already holds the limit; the request path then calls
 * HeadersRead and Replied, matched by ports and peer address, to flip the waiting flag and move
 * the deadline. A watchdog thread started in the constructor wakes within 200 ms at a time and
 * shuts down any connection still waiting past its deadline. All state sits under one mutex, and
 * the process-wide guard is held in an atomic pointer.
 */
#include "connection_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

namespace tessary::gateway {
namespace {

// Atomic so the accept hook can read it from any thread without the guard's mutex; it stores only
// a pointer, so the guard must outlive its installation.
std::atomic<ConnectionGuard*> installed{nullptr};

// The address and port of one end of a socket; false when it is no connected internet socket.
bool Endpoint(int fd, bool peer, std::string& address, int& port) {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;
  auto* any = reinterpret_cast<sockaddr*>(&storage);
  if ((peer ? ::getpeername(fd, any, &size) : ::getsockname(fd, any, &size)) != 0) return false;
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  } else {
    return false;
  }
  address = text;
  return true;
}

}  // namespace

void InstallConnectionGuard(ConnectionGuard* guard) {
  installed = guard;
}

ConnectionGuard* InstalledConnectionGuard() {
  return installed;
}

// watchdog_ is declared last, so every other member is initialized before the thread starts
// running Watchdog.
ConnectionGuard::ConnectionGuard(GuardLimits limits) : limits_(limits), watchdog_([this] { Watchdog(); }) {}

// stopping_ is set under the mutex so the watchdog sees it when it wakes; the join must finish
// before the members it uses are destroyed.
ConnectionGuard::~ConnectionGuard() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  watchdog_.join();
}

void ConnectionGuard::Watch(int listening_socket) {
  std::lock_guard lock(mutex_);
  listening_.insert(listening_socket);
}

bool ConnectionGuard::StillOpen(int fd, const Connection& c) {
  std::string address;
  int local_port = 0, peer_port = 0;
  // The peer query overwrites the local address in address, so only the peer's address and both
  // ports are compared.
  return Endpoint(fd, false, address, local_port) && Endpoint(fd, true, address, peer_port) &&
         local_port == c.local_port && peer_port == c.peer_port && address == c.peer;
}

void ConnectionGuard::Accepted(int listening_socket, int connection) {
  Connection c;
  std::string local;
  // Non-internet sockets stay unguarded; the endpoints are read before the mutex is taken.
  if (!Endpoint(connection, false, local, c.local_port) || !Endpoint(connection, true, c.peer, c.peer_port)) {
    return;
  }
  c.deadline = std::chrono::steady_clock::now() + limits_.header_timeout;
  std::lock_guard lock(mutex_);
  if (listening_.count(listening_socket) == 0) return;
  // A new connection that reuses a descriptor replaces any stale record under that number.
  connections_.erase(connection);  // the descriptor of a connection that has ended
  size_t held = 0;
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->second.peer != c.peer) {
      ++it;
    } else if (!StillOpen(it->first, it->second)) {
      it = connections_.erase(it);
    } else {
      ++held;
      ++it;
    }
  }
  // With the default limit of 16 and 16 live connections from one address, the 17th is shut down
  // and never recorded; shutdown rather than close leaves the descriptor to the server.
  if (held >= limits_.connections_per_address) {
    ::shutdown(connection, SHUT_RDWR);
    return;
  }
  connections_.emplace(connection, std::move(c));
}

// Caller must hold mutex_; scans every record.
std::map<int, ConnectionGuard::Connection>::iterator ConnectionGuard::Find(const httplib::Request& req) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    const Connection& c = it->second;
    if (c.local_port == req.local_port && c.peer_port == req.remote_port && c.peer == req.remote_addr)
      return it;
  }
  return connections_.end();
}

void ConnectionGuard::HeadersRead(const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  if (auto it = Find(req); it != connections_.end()) it->second.waiting = false;
}

void ConnectionGuard::Replied(const httplib::Request& req, std::chrono::seconds keep_alive) {
  std::lock_guard lock(mutex_);
  if (auto it = Find(req); it != connections_.end()) {
    it->second.waiting = true;
    // The client gets the keep-alive time plus the header time: with keep_alive 5 s and the
    // default 5 s header timeout the deadline is 10 s away.
    it->second.deadline = std::chrono::steady_clock::now() + keep_alive + limits_.header_timeout;
  }
}

int ConnectionGuard::SocketOf(const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  auto it = Find(req);
  return it == connections_.end() ? -1 : it->first;
}

void ConnectionGuard::Watchdog() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // A connection may outlive its deadline by up to one 200 ms wait; notify_all from the
    // destructor ends the wait early.
    wake_.wait_for(lock, std::chrono::milliseconds(200));
    const auto now = std::chrono::steady_clock::now();
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (!it->second.waiting || it->second.deadline > now) {
        ++it;
        continue;
      }
      // Too slow: shut down, so that the worker's read ends and it takes the next connection.
      if (StillOpen(it->first, it->second)) ::shutdown(it->first, SHUT_RDWR);
      // The record is dropped either way; when the descriptor now belongs to another connection,
      // that one is left open.
      it = connections_.erase(it);
    }
  }
}

}  // namespace tessary::gateway
