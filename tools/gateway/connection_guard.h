// Keeps slow and greedy clients from holding the gateway's workers, each of which serves one
// connection at a time: a connection must finish its TLS handshake and deliver its request headers
// within a time after it was accepted (or after its last reply), and one client address may hold
// only so many connections at once. A connection over either limit is shut down, which frees its
// worker at once.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tessary::gateway {

struct GuardLimits {
  std::chrono::seconds header_timeout{5};
  size_t connections_per_address = 16;
};

class ConnectionGuard {
 public:
  explicit ConnectionGuard(GuardLimits limits);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Connections accepted on this listening socket are guarded from now on.
  void Watch(int listening_socket);
  // A connection accepted on `listening_socket`: counted, and given its time for the headers.
  void Accepted(int listening_socket, int connection);
  // The request's headers are in: the connection may take its time for the body.
  void HeadersRead(const httplib::Request& req);
  // A reply went out: the next request on the connection has its time again (keep-alive included).
  void Replied(const httplib::Request& req, std::chrono::seconds keep_alive);
  // The socket a request came on, -1 when it is not known.
  int SocketOf(const httplib::Request& req);

 private:
  struct Connection {
    int local_port = 0;
    int peer_port = 0;
    std::string peer;
    std::chrono::steady_clock::time_point deadline;
    bool waiting = true;  // for its request headers
  };
  // Whether `fd` is still the connection that was recorded (a closed descriptor may be reused).
  static bool StillOpen(int fd, const Connection& c);
  std::map<int, Connection>::iterator Find(const httplib::Request& req);
  void Watchdog();

  const GuardLimits limits_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  bool stopping_ = false;
  std::set<int> listening_;
  std::map<int, Connection> connections_;  // by descriptor
  std::thread watchdog_;
};

// The process's guard, which the accept hook of the gateway program reports to; none in a process
// that did not install one (the hook then does nothing).
void InstallConnectionGuard(ConnectionGuard* guard);
ConnectionGuard* InstalledConnectionGuard();

}  // namespace tessary::gateway
