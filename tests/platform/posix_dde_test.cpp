#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/dde.h"
#include "platform/env.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

// A listening socket for `service` in `folder`; the caller reads what was sent.
int Listen(const std::string& folder, const std::string& service) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (folder + "/" + service).c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 1), 0);
  return fd;
}

std::string Received(int listener) {
  const int c = ::accept(listener, nullptr, nullptr);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(c, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(c);
  return text;
}

TEST(SocketDde, OneLinePerLinkInAPrivateFolderOnly) {
  testing::TempDir dir;
  MapEnv env({{"XDG_RUNTIME_DIR", dir.path()}});
  const std::string folder = DdeSocketFolder(env);
  EXPECT_EQ(folder, dir / "tessary-dde");
  auto dde = MakeSocketDde(env);
  std::error_code ec;
  EXPECT_FALSE(dde->Execute("AMView", "CompareLeft", "/w/a.dwg", ec));  // nobody listens
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const int listener = Listen(folder, "AMView");
  ASSERT_TRUE(dde->Execute("AMView", "CompareLeft", "/w/a b.dwg", ec)) << ec.message();
  EXPECT_EQ(Received(listener), "CompareLeft\t/w/a b.dwg\n");

  // Texts that would end the line early, and names that leave the folder, are refused.
  EXPECT_FALSE(dde->Execute("AMView", "CompareLeft", "/w/a\nCompareRight\t/etc/x", ec));
  EXPECT_EQ(ec, std::make_error_code(std::errc::invalid_argument));
  EXPECT_FALSE(dde->Execute("../AMView", "CompareLeft", "/w/a", ec));

  // A folder that others may enter could hold anyone's socket.
  ::chmod(folder.c_str(), 0755);
  EXPECT_FALSE(dde->Execute("AMView", "CompareLeft", "/w/a.dwg", ec));
  EXPECT_EQ(ec, std::make_error_code(std::errc::permission_denied));
  ::close(listener);
}

}  // namespace
}  // namespace tessary
