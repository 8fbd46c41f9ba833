// Fault injection, transport modes, TLS version ranges and the IPv6 listeners.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "codec.h"
#include "curl_client.h"
#include "gateway_process.h"

namespace tessary::gateway_test {
namespace {

using gateway_testing::Fault;
using gateway_testing::GatewayProcess;
using gateway_testing::TlsVersion;
using gateway_testing::TransportMode;

// The fixture gives each test a fresh gateway holding one 20-byte document. Its helpers ask for
// the document's size, for its first 100 bytes (which is all of it), or for a lock on its folder.
class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { gw_.PutDocument("\\f\\a.bin", kData); }
  // Only this helper passes the CA file and can choose HTTPS; Block and Lock call GateUrl() with
  // no argument and no CA file.
  Reply Size(bool https = false) {
    return PostForm(gw_.GateUrl(https),
                    {{"sessionkey", "key-alice"}, {"command", "tessary_get_size"}, {"file", "\\f\\a.bin"}},
                    {gw_.ca_file().string()});
  }
  Reply Block() {
    return PostForm(gw_.GateUrl(), {{"sessionkey", "key-alice"},
                                    {"command", "tessary_get_blockcontent"},
                                    {"file", "\\f\\a.bin"},
                                    {"size", "100"},
                                    {"offset", "0"}});
  }
  Reply Lock(const std::string& key) {
    return PostForm(gw_.GateUrl(),
                    {{"sessionkey", key}, {"command", "tessary_try_to_lock"}, {"dir", "\\f\\"}});
  }

  const std::string kData = "0123456789abcdefghij";
  GatewayProcess gw_;
};

// Each armed fault is used up by the next matching request or requests, after which the command
// answers normally again.
TEST_F(FaultsTest, EachKindForTheNextNMatchingRequests) {
  gw_.InjectFault(Fault::Status("tessary_get_size", 503).Times(2));
  EXPECT_EQ(Block().status, 200);  // another command does not match
  EXPECT_EQ(Size().status, 503);
  EXPECT_EQ(Size().status, 503);
  // The third request sees the real size, which shows that Times(2) was spent after exactly two
  // hits.
  EXPECT_EQ(Size().body, "20");

  gw_.InjectFault(Fault::Empty("tessary_try_to_lock"));
  Reply empty = Lock("key-alice");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_TRUE(gw_.Locks().empty()) << "the replaced command was not carried out";

  gw_.InjectFault(Fault::Reply("tessary_try_to_lock", "OK"));
  EXPECT_EQ(Lock("key-alice").body, "OK");
  // The injected "OK" differs in case from the real "ok", which tells the faked reply apart from
  // the second, genuine one.
  EXPECT_EQ(Lock("key-alice").body, "ok");

  gw_.InjectFault(Fault::Drop("tessary_get_size"));
  Reply dropped = Size();
  EXPECT_NE(dropped.curl_code, CURLE_OK);
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(Size().body, "20");

  gw_.InjectFault(Fault::Truncate("tessary_get_blockcontent"));
  Reply cut = Block();
  EXPECT_EQ(cut.curl_code, CURLE_PARTIAL_FILE);
  // Ten of the twenty bytes arrive, and libcurl reports the short body as CURLE_PARTIAL_FILE.
  EXPECT_EQ(cut.body, kData.substr(0, 10));

  gw_.InjectFault(Fault::Corrupt("tessary_get_blockcontent"));
  Reply bad = Block();
  EXPECT_EQ(bad.status, 200);
  ASSERT_EQ(bad.body.size(), kData.size());
  EXPECT_NE(gateway::Md5Hex(bad.body), gateway::Md5Hex(kData));
  // Only the first byte is altered: the length and the remaining bytes are kept.
  EXPECT_EQ(bad.body.substr(1), kData.substr(1));
  EXPECT_EQ(Block().body, kData);

  gw_.InjectFault(Fault::Corrupt("tessary_get_size"));
  EXPECT_NE(Size().body, "20");

  auto journal = gw_.Journal();
  std::vector<std::string> faults;
  for (const auto& e : journal) {
    if (!e.fault.empty()) faults.push_back(e.fault);
  }
  // Eight names in request order: two for the Times(2) status fault and one for each later fault.
  // Requests that passed normally carry no name.
  EXPECT_EQ(faults, (std::vector<std::string>{"status", "status", "empty", "reply", "drop", "truncate",
                                              "corrupt", "corrupt"}));
  for (const auto& e : journal) {
    if (e.fault == "drop") {
      EXPECT_EQ(e.status, 0) << "a dropped connection has no status";
    }
  }
}

TEST_F(FaultsTest, ExecutedCommandLosesItsReply) {
  // AfterExecuting lets the lock be taken before the connection is dropped. The client sees a
  // transport error, while the gateway holds a lock for alice, the user behind key-alice.
  gw_.InjectFault(Fault::Drop("tessary_try_to_lock").AfterExecuting());
  EXPECT_NE(Lock("key-alice").curl_code, CURLE_OK);
  ASSERT_EQ(gw_.Locks().size(), 1u);
  EXPECT_EQ(gw_.Locks()[0].user, "alice");
}

// The 200 ms delay must appear only in the delayed request's total time; the block request sent
// afterwards finishes sooner.
TEST_F(FaultsTest, DelayHoldsOnlyTheMatchingRequest) {
  gw_.InjectFault(Fault::Delay("tessary_get_size", 200));
  Reply slow = Size();
  Reply fast = Block();
  EXPECT_EQ(slow.body, "20");
  EXPECT_GE(slow.seconds, 0.2);
  EXPECT_LT(fast.seconds, slow.seconds);
}

TEST_F(FaultsTest, FaultsCanBeLimitedToOneTransportAndCleared) {
  // An empty command matches every command. Over("https") spares the plain request, and the single
  // hit is spent on the first HTTPS request.
  gw_.InjectFault(Fault::Status("", 500).Over("https"));
  EXPECT_EQ(Size(false).status, 200);
  EXPECT_EQ(Size(true).status, 500);
  EXPECT_EQ(Size(true).status, 200);

  // ClearFaults removes faults that still have hits left. Reset removes them too and empties the
  // journal, so only the final request is recorded.
  gw_.InjectFault(Fault::Status("", 500).Times(5));
  gw_.ClearFaults();
  EXPECT_EQ(Size().status, 200);
  gw_.InjectFault(Fault::Status("", 500));
  gw_.Reset();
  EXPECT_EQ(Size().status, 200);
  EXPECT_EQ(gw_.Journal().size(), 1u);
}

TEST_F(FaultsTest, HttpsOnlyAndHttpOnlyModes) {
  gw_.SetTransportMode(TransportMode::kHttpsOnly);
  Reply plain = Size(false);
  EXPECT_NE(plain.curl_code, CURLE_OK) << "plain HTTP must fail as an error, not a reply";
  EXPECT_EQ(Size(true).body, "20");

  gw_.SetTransportMode(TransportMode::kHttpOnly);
  Reply secure = Size(true);
  EXPECT_NE(secure.curl_code, CURLE_OK);
  EXPECT_EQ(Size(false).body, "20");

  gw_.SetTransportMode(TransportMode::kBoth);
  EXPECT_EQ(Size(true).body, "20");
  EXPECT_EQ(Size(false).body, "20");

  // Each of the two requests sent over the disabled transport is journalled with the fault name
  // "refused".
  int refused = 0;
  for (const auto& e : gw_.Journal()) refused += e.fault == "refused";
  EXPECT_EQ(refused, 2);
}

TEST_F(FaultsTest, TlsVersionRange) {
  // Uses the two-argument ClientOptions constructor, taking the CA file and a pinned client
  // version.
  auto with = [&](const std::string& version) {
    return PostForm(gw_.GateUrl(true),
                    {{"sessionkey", "key-alice"}, {"command", "tessary_get_size"}, {"file", "\\f\\a.bin"}},
                    {gw_.ca_file().string(), version});
  };
  gw_.SetTlsRange(TlsVersion::k1_2, TlsVersion::k1_2);
  EXPECT_NE(with("1.3").curl_code, CURLE_OK);
  EXPECT_EQ(with("1.2").body, "20");

  // A server that speaks only TLS 1.1: the client's fallback 1.2 -> 1.1 gets through at 1.1.
  gw_.SetTlsRange(TlsVersion::k1_1, TlsVersion::k1_1);
  EXPECT_NE(with("1.2").curl_code, CURLE_OK);
  EXPECT_EQ(with("1.1").body, "20");
  gw_.SetTlsRange(TlsVersion::k1_0, TlsVersion::k1_0);
  EXPECT_NE(with("1.1").curl_code, CURLE_OK);
  EXPECT_EQ(with("1.0").body, "20");

  gw_.SetTlsRange(TlsVersion::kDefault, TlsVersion::kDefault);
  EXPECT_EQ(with("").body, "20");

  // Keeps only the successful requests, one per server range; the journal names 1.0 as "TLSv1",
  // and the default pairing negotiates TLSv1.3.
  std::vector<std::string> versions;
  for (const auto& e : gw_.Journal()) {
    if (e.status == 200) versions.push_back(e.tls);
  }
  EXPECT_EQ(versions, (std::vector<std::string>{"TLSv1.2", "TLSv1.1", "TLSv1", "TLSv1.3"}));
}

// The gateway must serve the same document on [::1] over both HTTP and HTTPS. The localhost
// request on the IPv4 HTTPS port verifies against the same CA file.
TEST(GatewayProcessTest, ListensOnIpv6Loopback) {
  if (!GatewayProcess::Ipv6Available()) GTEST_SKIP() << "no IPv6 loopback";
  GatewayProcess gw;
  ASSERT_NE(gw.http6_port(), 0);
  ASSERT_NE(gw.https6_port(), 0);
  gw.PutDocument("\\v6.doc", "six");
  FieldList size = {{"sessionkey", "key-alice"}, {"command", "tessary_get_size"}, {"file", "\\v6.doc"}};
  EXPECT_EQ(PostForm("http://[::1]:" + std::to_string(gw.http6_port()) + "/vekto/gate.php", size).body, "3");
  EXPECT_EQ(PostForm("https://[::1]:" + std::to_string(gw.https6_port()) + "/vekto/gate.php", size,
                     {gw.ca_file().string()})
                .body,
            "3");
  EXPECT_EQ(PostForm("https://localhost:" + std::to_string(gw.https_port()) + "/vekto/gate.php", size,
                     {gw.ca_file().string()})
                .body,
            "3");
}

// With HTTPS and IPv6 off and no sessions configured, the gateway has no HTTPS port and no CA
// file.
TEST(GatewayProcessTest, PlainHttpOnlyAndOpenSessions) {
  gateway_testing::GatewayOptions options;
  options.https = false;
  options.ipv6 = false;
  options.sessions.clear();
  GatewayProcess gw(options);
  EXPECT_EQ(gw.https_port(), 0);
  EXPECT_TRUE(gw.ca_file().empty());
  // Without configured sessions every key is accepted as its own user.
  Reply lock = PostForm(gw.GateUrl(),
                        {{"sessionkey", "anyone"}, {"command", "tessary_try_to_lock"}, {"dir", "\\x\\"}});
  EXPECT_EQ(lock.body, "ok");
  // at(0) throws rather than reading past an empty lock list if the lock was not taken.
  EXPECT_EQ(gw.Locks().at(0).user, "anyone");
}

}  // namespace
}  // namespace tessary::gateway_test
