/*
 * Sends one text line, "topic", a tab, "macro" and a newline, to a Unix stream socket named after
 * the service inside a per-user folder. DdeSocketFolder picks the folder, MakeSocketDde builds a
 * SocketDde on it, and each Execute checks the parts, checks the folder, connects, checks who is
 * listening, writes the whole line and shuts down its write side. Every failure is returned as
 * false with the reason in `ec`.
 */
#include "platform/dde.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/env.h"

namespace tessary {
namespace {

std::error_code Errno() {
  return {errno, std::generic_category()};
}

// The service becomes a file name in the folder, so an empty name, ".", "..", a slash or a NUL
// would lead out of it.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Only a folder of this user that nobody else can enter may hold the sockets: anyone else could
// otherwise stand in for the viewer.
bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  // lstat keeps a link at the folder's path from counting; any group or other bit fails, so 0700
  // passes and 0750 does not.
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

class SocketDde : public Dde {
 public:
  explicit SocketDde(std::string folder) : folder_(std::move(folder)) {}

  bool Execute(const std::string& service, const std::string& topic, const std::string& macro,
               std::error_code& ec) override {
    // One line per link: neither part may end it early.
    if (!IsPlainName(service) || topic.find_first_of("\t\n") != std::string::npos ||
        macro.find('\n') != std::string::npos) {
      ec = std::make_error_code(std::errc::invalid_argument);
      return false;
    }
    if (folder_.empty() || !IsPrivateFolder(folder_)) {
      ec = std::make_error_code(std::errc::permission_denied);
      return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder_ + "/" + service;
    // The path must leave room for its terminating NUL in sun_path, hence >= rather than >.
    if (path.size() >= sizeof address.sun_path) {
      ec = std::make_error_code(std::errc::filename_too_long);
      return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ec = Errno();
      return false;
    }
    // The socket is closed whatever Send returns; Send has already set `ec` on failure.
    const bool ok = Send(fd, address, topic + "\t" + macro + "\n", ec);
    ::close(fd);
    return ok;
  }

 private:
  static bool Send(int fd, const sockaddr_un& address, const std::string& line, std::error_code& ec) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ec = Errno();
      return false;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED names the process that owns the listening end: a listener of another user gets
    // no byte of the line.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
      ec = std::make_error_code(std::errc::permission_denied);
      return false;
    }
    size_t sent = 0;
    while (sent < line.size()) {
      // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error instead of a SIGPIPE; the loop
      // carries on after partial sends and retries on EINTR.
      const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        ec = Errno();
        return false;
      }
      // Once the loop ends, shutting down the write side lets the reader see the end of the line.
      sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    return true;
  }

  std::string folder_;
};

}  // namespace

std::string DdeSocketFolder(const Env& env) {
  const std::string runtime = env.Get("XDG_RUNTIME_DIR").value_or("");
  // Without XDG_RUNTIME_DIR the folder carries the effective uid, so users sharing a temporary
  // folder stay apart: uid 1000 gives "/tmp/tessary-dde-1000".
  if (!runtime.empty()) return runtime + "/tessary-dde";
  std::string tmp = env.Get("TMPDIR").value_or("");
  if (tmp.empty()) tmp = "/tmp";
  return tmp + "/tessary-dde-" + std::to_string(::geteuid());
}

// The folder is neither made nor checked here; each Execute checks it.
std::unique_ptr<Dde> MakeSocketDde(const Env& env) {
  return std::make_unique<SocketDde>(DdeSocketFolder(env));
}

}  // namespace tessary
