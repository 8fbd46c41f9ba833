/*
 * Starts tinyproxy as a child process with Basic authentication on a loopback port, inside a fresh
 * temporary folder that holds its config and log, and counts its requests and onward connections
 * by searching that log. The constructor picks a port, writes the config, spawns the program with
 * stdout and stderr appended to the log, and polls until the port accepts or the child exits,
 * trying up to five times. The destructor stops the child and removes the folder. Available lets a
 * test skip when the program is not installed.
 */
#include "gateway/tiny_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/sandbox.h"

extern char** environ;

namespace tessary::testing {
namespace {

constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";

// The address is value-initialized, so its port is zero and the kernel chooses a free one, read
// back with getsockname. The socket is closed before returning, so the port is only known to be
// free at that moment.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// True when a TCP connect to the loopback port succeeds, meaning something listens there. The
// probe socket is closed at once either way.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Each search resumes one byte past the previous match, so overlapping matches all count: "aa" in
// "aaa" gives 2.
int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++count;
  return count;
}

}  // namespace

bool TinyProxy::Available() {
  return access(kTinyproxy, X_OK) == 0;
}

TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
  // mkdtemp replaces the trailing XXXXXX in place, so after the call the pattern's buffer holds
  // the created folder's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "tessary-proxy-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  log_ = folder_ + "/tinyproxy.log";
  const std::string conf = folder_ + "/tinyproxy.conf";

  // A port found free may be taken before tinyproxy binds it: try a few.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = FreeLoopbackPort();
    // The config is rewritten on each attempt so that it names the newly chosen port.
    WriteFileBytes(conf, "Port " + std::to_string(port_) +
                             "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 20\n"
                             "DisableViaHeader Yes\nBasicAuth " +
                             user + " " + password + "\n");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout is opened on the log in append mode, so output from every attempt
    // accumulates in the one file that LogText reads.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // stderr is made a copy of that stdout, so error output lands in the same log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // "-d" keeps tinyproxy in the foreground, as the header describes, so the spawned pid is the
    // process that can be killed and reaped.
    const char* argv[] = {kTinyproxy, "-d", "-c", conf.c_str(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kTinyproxy, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only a port race is retried; a failed spawn ends construction at once.
    if (rc != 0) throw std::runtime_error("cannot start tinyproxy");
    // Bounded wait for the listener (or for the process to end).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool up = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Accepts(port_)) {
        up = true;
        break;
      }
      int status = 0;
      // The child has already exited. It is reaped here and pid is cleared, so the kill below is
      // skipped for it.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (up) {
      pid_ = pid;
    } else if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // The log text is added to the message so a failed start shows tinyproxy's own output.
  if (pid_ < 0) throw std::runtime_error("tinyproxy did not start: " + LogText());
}

// SIGTERM is followed by a blocking wait so no child outlives the test. remove_all takes an
// error_code, so a failure to delete the folder does not throw from the destructor.
TinyProxy::~TinyProxy() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::string TinyProxy::LogText() const {
  return ReadFileBytes(log_);
}

// The whole log is read on each call, so the count covers every line logged since construction.
int TinyProxy::Requests() const {
  return CountOf(LogText(), "]: Request (file descriptor");
}

// Counts the log lines that tinyproxy writes when it connects onward to a host.
int TinyProxy::Forwarded() const {
  return CountOf(LogText(), "]: Established connection to host");
}

}  // namespace tessary::testing
