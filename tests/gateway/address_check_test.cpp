/*
 * Tests the IPv4 check and the upload-host lookup against a TestAgent whose fake network maps host
 * names to address lists, records each lookup and ping, and can be told how a ping fails. Check
 * gives each case its own agent with a debug log file and a session server, so a test can compare
 * the exact log lines that checkIPv4 writes. In these cases checkIPv4 returns true for a forced
 * "4", or for a host that resolved and answered the ping; every other outcome means IPv6.
 * ResolveUploadHost and HostWithoutPort are checked on their own, with plain inputs.
 */
#include "gateway/address_check.h"

#include <gtest/gtest.h>

#include "core/agent.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::ReadLines;
using testing::TestAgent;

// One fresh agent per case; the server text is set before checkIPv4 runs, since the check reads it
// from the session.
struct Check {
  TestAgent t;
  Check(const std::string& server) {
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.agent->session.strServer = server;
  }
  std::vector<std::string> Log() { return ReadLines(t.dir / "debug.log"); }
};

// The port is stripped before the lookup, and only the first of the two addresses is pinged; the
// "/3" suffix is how the fake records that ping.
TEST(CheckIPv4, ResolvesWithoutThePortAndPingsTheFirstAddress) {
  Check c("dms.example:8443");
  c.t.net.hosts["dms.example"] = {"10.0.0.7", "10.0.0.8"};
  EXPECT_TRUE(checkIPv4(*c.t.agent));
  EXPECT_EQ(c.t.net.pinged, std::vector<std::string>{"10.0.0.7/3"});
  auto log = c.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "[2026-03-04 05:06:07] checkIPv4 Start check host dms.example:8443");
  EXPECT_EQ(log[1], "[2026-03-04 05:06:07] checkIPv4 Host is now dms.example:8443");
  EXPECT_EQ(log[2], "[2026-03-04 05:06:07] checkIPv4 Host IP found 10.0.0.7");
}

// An unresolved name fails without a ping, no reply fails silently, and a ping that cannot be sent
// also shows a message to the user.
TEST(CheckIPv4, EveryFailureMeansIPv6) {
  Check unresolved("nowhere");
  EXPECT_FALSE(checkIPv4(*unresolved.t.agent));
  EXPECT_TRUE(unresolved.t.net.pinged.empty());

  Check silent("dms");
  silent.t.net.hosts["dms"] = {"10.0.0.7"};
  silent.t.net.ping_result = PingResult::kNoReply;
  EXPECT_FALSE(checkIPv4(*silent.t.agent));
  EXPECT_TRUE(silent.t.ui.messages.empty());

  Check no_icmp("dms");
  no_icmp.t.net.hosts["dms"] = {"10.0.0.7"};
  no_icmp.t.net.ping_result = PingResult::kCannotSend;
  EXPECT_FALSE(checkIPv4(*no_icmp.t.agent));
  EXPECT_EQ(no_icmp.t.ui.messages, std::vector<std::string>{"Invalid IcmpHandle"});
}

// A forced type decides the result on its own, so the resolved list stays empty: "4" gives true
// and "6" gives false.
TEST(CheckIPv4, ForcedTypeNeedsNoLookup) {
  for (const auto& [forced, expected] : {std::pair{"4", true}, std::pair{"6", false}}) {
    Check c("dms");
    c.t.SetUser("ForceIpType", forced);
    EXPECT_EQ(checkIPv4(*c.t.agent), expected);
    EXPECT_TRUE(c.t.net.resolved.empty());
  }
}

// Empty, "dummy", a share path and a text with a slash all fall back to the Server setting;
// substr(22) drops the bracketed timestamp and its space from each log line.
TEST(CheckIPv4, DummyOrPathServerIsReplacedByTheServerSetting) {
  for (const std::string server : {"", "dummy", "\\\\share\\dms", "dms/sub"}) {
    Check c(server);
    c.t.SetUser("Server", "configured");
    c.t.net.hosts["configured"] = {"10.1.1.1"};
    EXPECT_TRUE(checkIPv4(*c.t.agent)) << server;
    EXPECT_EQ(c.t.agent->session.strServer, server);  // only the check uses the setting
    auto log = c.Log();
    EXPECT_EQ(log[1].substr(22), server.empty() || server == "dummy" ? "checkIPv4 Host is empty or dummy"
                                                                     : "checkIPv4 Host is path");
    EXPECT_EQ(log[2].substr(22), "checkIPv4 Host is now configured");
  }
}

// Off unless IPBasedHosting is "yes". It picks the last address and keeps the port. With 13
// addresses it returns the eleventh, so only eleven are read, and an unknown name gives "".
TEST(ResolveUploadHost, TheLastOfAtMostElevenAddresses) {
  TestAgent t;
  EXPECT_EQ(ResolveUploadHost(*t.agent, "dms"), "dms");  // off by default
  TestAgent on;
  on.SetUser("IPBasedHosting", "yes");
  on.net.hosts["dms"] = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  EXPECT_EQ(ResolveUploadHost(*on.agent, "dms"), "10.0.0.3");
  EXPECT_EQ(ResolveUploadHost(*on.agent, "dms:8080"), "10.0.0.3:8080");
  for (int i = 1; i <= 13; ++i) on.net.hosts["big"].push_back("10.0.1." + std::to_string(i));
  EXPECT_EQ(ResolveUploadHost(*on.agent, "big"), "10.0.1.11");
  EXPECT_EQ(ResolveUploadHost(*on.agent, "unknown"), "");
}

// The substitute address applies only to the configured name; any other unresolvable name still
// gives "".
TEST(ResolveUploadHost, ConfiguredSubstituteForAnUnresolvableSite) {
  TestAgent t;
  t.SetUser("IPBasedHosting", "yes");
  t.SetUser("IPBasedHostingName", "site.internal");
  t.SetUser("IPBasedHostingAddress", "192.0.2.10");
  EXPECT_EQ(ResolveUploadHost(*t.agent, "site.internal"), "192.0.2.10");
  EXPECT_EQ(ResolveUploadHost(*t.agent, "other.internal"), "");
}

// Brackets around an IPv6 literal are removed with its port, but a bare IPv6 address is left
// whole, so its colons are not taken as a port separator.
TEST(HostWithoutPort, Forms) {
  EXPECT_EQ(HostWithoutPort("dms"), "dms");
  EXPECT_EQ(HostWithoutPort("dms:8080"), "dms");
  EXPECT_EQ(HostWithoutPort("[::1]:8080"), "::1");
  EXPECT_EQ(HostWithoutPort("::1"), "::1");
}

}  // namespace
}  // namespace tessary
