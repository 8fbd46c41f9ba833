// The gateway client on libcurl against the real reference gateway (HTTP and HTTPS on loopback, with a
// certificate authority made for the run) and a real proxy (tinyproxy with Basic authentication).
// The agent runs on fake ports: its waits advance a virtual clock, so retry paths cost no time.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/exit.h"
#include "core/agent.h"
#include "gateway/connection.h"
#include "gateway/progress.h"
#include "gateway/requests.h"
#include "gateway/tiny_proxy.h"
#include "gateway_process.h"
#include "http/http_client.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using gateway_testing::Fault;
using gateway_testing::GatewayProcess;
using gateway_testing::JournalEntry;
using gateway_testing::TlsVersion;
using gateway_testing::TransportMode;
using testing::ExitOf;
using testing::ReadFileBytes;
using testing::ReadLines;
using testing::TestAgent;
using testing::TinyProxy;

// Credentials for the TinyProxy instances; the tests look for the wrong password in the debug log,
// to show that it is never written there.
const std::string kProxyUser = "agent";
const std::string kProxyPassword = "pr0xy-s3cret";

class GatewayClient : public ::testing::Test {
 protected:
  // One gateway process serves the whole suite, and SetUp resets it for each test, so tests share
  // the process but not its state.
  static void SetUpTestSuite() { gateway_ = new GatewayProcess(); }
  static void TearDownTestSuite() {
    delete gateway_;
    gateway_ = nullptr;
  }

  // Reset and ClearJournal come first, so a test's Journal() holds only its own requests.
  // DebugExtended turns on the "Trying TLSv…" lines that the fallback tests search for.
  void SetUp() override {
    gateway().Reset();
    gateway().ClearJournal();
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.SetUser("DebugExtended", "yes");
    t.SetUser("TlsCaFile", gateway().ca_file().string());
    session().strServer = gateway().HttpServer();
    // 428600 is above 428471, so the reply "ok" test from TheOkTestAppliesFromBuild428471 is in
    // force in every test that does not change it.
    session().ServerBuild = 428600;
  }

  static GatewayProcess& gateway() { return *gateway_; }
  Agent& agent() { return *t.agent; }
  SessionState& session() { return t.agent->session; }
  std::string GateUrl() { return "http://" + session().strServer + "/vekto/gate.php"; }

  // The directory goes through EscapeAmpersand before form encoding, which is why an ampersand
  // reaches the gateway as %2526.
  std::vector<std::string> Lock(const std::string& dir = "\\projects\\") {
    return {"sessionkey=key-alice", "command=tessary_try_to_lock", "dir=" + EscapeAmpersand(dir)};
  }
  std::string Page(const std::vector<std::string>& fields, bool expect_ok = true) {
    return N_GetPage(agent(), GateUrl(), fields, expect_ok);
  }
  // Reads the usessl value stored under kDomainsKey plus the server text; "(none)" means nothing
  // was learned yet.
  std::string Stored() {
    return t.user.Read(std::string(kDomainsKey) + session().strServer, "usessl").value_or("(none)");
  }
  std::string LogText() { return ReadFileBytes(t.dir / "debug.log"); }
  bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }
  std::vector<JournalEntry> Journal() { return gateway().Journal(); }
  // Requests that the gateway answered (refused handshakes and dropped connections left out).
  std::vector<JournalEntry> Served() {
    std::vector<JournalEntry> served;
    for (auto& entry : gateway().Journal()) {
      // A status of 0 marks a journal entry that got no answer.
      if (entry.status != 0) served.push_back(std::move(entry));
    }
    return served;
  }

  // AutoDetect "no" turns off the environment proxy, so the manual host and port are used; basic
  // "yes" sends the credentials with the first request.
  void UseManualProxy(const TinyProxy& proxy, const std::string& basic, const std::string& password) {
    t.SetUser("AutoDetect", "no");
    t.SetUser("ProxyServer", "127.0.0.1");
    t.SetUser("ProxyPort", std::to_string(proxy.port()));
    t.SetUser("ProxyUsername", kProxyUser);
    t.SetUser("ProxyPassword", password);
    t.SetUser("BasicAuthentication", basic);
  }

  TestAgent t;
  static GatewayProcess* gateway_;
};

// The static member starts null, and SetUpTestSuite creates the process before any test of the
// suite runs.
GatewayProcess* GatewayClient::gateway_ = nullptr;

// With nothing stored, the client steps through four TLS versions before plain HTTP answers. It
// stores "no", so the second call makes one plain request with no sleep on the virtual clock.
TEST_F(GatewayClient, LearnsThatAServerSpeaksOnlyHttpAndStartsWithItNextTime) {
  EXPECT_EQ(Page(Lock()), "ok");
  EXPECT_EQ(Stored(), "no");
  EXPECT_EQ(session().TlsVersion, "tls1_2");  // no version worked, so none was kept
  EXPECT_EQ(session().FailureCount, 0);
  for (const char* line : {"Trying TLSv1_2", "Trying TLSv1_1", "Trying TLSv1", "Trying SSLv3"}) {
    EXPECT_TRUE(Logged("DebugExtended: " + std::string(line) + "\r\n")) << line;
  }
  EXPECT_TRUE(Logged("N_GetPage AFTER POST (0) " + GateUrl()));
  auto journal = Served();
  ASSERT_EQ(journal.size(), 1u);  // the TLS handshakes never reached the gateway as requests
  EXPECT_EQ(journal[0].transport, "http");
  EXPECT_EQ(journal[0].status, 200);

  gateway().ClearJournal();
  EXPECT_EQ(Page(Lock()), "ok");
  EXPECT_EQ(Journal().size(), 1u);
  EXPECT_EQ(t.clock.TotalSlept(), 0);
}

TEST_F(GatewayClient, AnErrorStatusOverHttpTriesTheAlternateThenRetries) {
  // Stored "no" makes plain HTTP the first transport, so the injected 500 is met there before any
  // TLS attempt.
  t.user.Set(std::string(kDomainsKey) + session().strServer, "usessl", "no");
  gateway().InjectFault(Fault::Status("tessary_try_to_lock", 500));
  EXPECT_EQ(Page(Lock()), "ok");
  // Plain HTTP answered 500; the alternate TLS attempt on the same address failed its handshakes;
  // the next cycle over plain HTTP succeeded.
  auto journal = Journal();
  // Only two entries: the TLS handshakes of the alternate attempt never became gateway requests.
  // The single retry wait shows as 500 on the virtual clock.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].status, 500);
  EXPECT_EQ(journal[1].status, 200);
  EXPECT_EQ(session().FailureCount, 1);
  EXPECT_EQ(t.clock.TotalSlept(), 500);
  EXPECT_TRUE(Logged("N_GetPage RETRY (1) " + GateUrl()));
  EXPECT_TRUE(Logged("N_GetPage ERROR (0) HTTP/1.1 500"));
  EXPECT_EQ(Stored(), "no");
}

// An HTTPS-only gateway limited to TLS 1.2 is reached by the first version, so no lower version is
// tried and "yes" is stored.
TEST_F(GatewayClient, ATls12OnlyServerIsReachedWithTheFirstVersionAndRemembered) {
  session().strServer = gateway().HttpsServer();
  gateway().SetTransportMode(TransportMode::kHttpsOnly);
  gateway().SetTlsRange(TlsVersion::k1_2, TlsVersion::k1_2);
  EXPECT_EQ(Page(Lock()), "ok");
  auto journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].transport, "https");
  EXPECT_EQ(journal[0].tls, "TLSv1.2");
  EXPECT_EQ(Stored(), "yes");
  EXPECT_EQ(session().TlsVersion, "tls1_2");
  EXPECT_TRUE(Logged("N_GetPage BEFORE POST (0) https://" + session().strServer + "/vekto/gate.php"));
  EXPECT_FALSE(Logged("Trying TLSv1_1"));
}

// A 503 over TLS counts as one failure and is retried at the same version, so both served requests
// used TLSv1.2.
TEST_F(GatewayClient, AnErrorStatusOverTlsDoesNotStepTheVersionDown) {
  session().strServer = gateway().HttpsServer();
  gateway().SetTlsRange(TlsVersion::k1_2, TlsVersion::k1_2);
  gateway().InjectFault(Fault::Status("tessary_try_to_lock", 503));
  EXPECT_EQ(Page(Lock()), "ok");
  const std::string log = LogText();
  EXPECT_NE(log.find("N_GetPage ERROR (0) HTTP/1.1 503"), std::string::npos);
  EXPECT_EQ(log.find("Trying TLSv1_1"), std::string::npos);
  EXPECT_EQ(session().TlsVersion, "tls1_2");
  EXPECT_EQ(session().FailureCount, 1);
  auto served = Served();
  ASSERT_EQ(served.size(), 2u);  // the 503, then the retry
  for (const auto& entry : served) EXPECT_EQ(entry.tls, "TLSv1.2");
}

// A dropped connection, unlike an error status, makes the client step down through every version.
// TlsVersion returns to tls1_2 for the retry, and the stored "yes" is kept.
TEST_F(GatewayClient, ADroppedConnectionWalksTheTlsFallbackAndStartsOverWhenNoVersionWorks) {
  // This TLS library refuses TLS 1.1 and 1.0 at its security level, so the lower steps fail too,
  // with their reasons in the log; the next cycle starts at TLS 1.2 again and gets through.
  session().strServer = gateway().HttpsServer();
  gateway().SetTlsRange(TlsVersion::k1_2, TlsVersion::k1_2);
  gateway().InjectFault(Fault::Drop("tessary_try_to_lock").Over("https"));
  EXPECT_EQ(Page(Lock()), "ok");
  const std::string log = LogText();
  for (const char* line : {"Trying TLSv1_2", "Trying TLSv1_1", "Trying TLSv1", "Trying SSLv3"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_NE(log.find("N_GetPage RETRY (1) "), std::string::npos);
  EXPECT_EQ(session().TlsVersion, "tls1_2");
  EXPECT_EQ(session().FailureCount, 1);
  EXPECT_EQ(Stored(), "yes");
}

// Below build 428471 the reply "5" is accepted as it is. From 428471 the same reply fails the ok
// test, and five failed cycles end in the fatal exit.
TEST_F(GatewayClient, TheOkTestAppliesFromBuild428471) {
  gateway().PutDocument("\\projects\\size.doc", "12345");
  const std::vector<std::string> size = {"sessionkey=key-alice", "command=tessary_get_size",
                                         "file=\\projects\\size.doc"};
  session().ServerBuild = 428470;
  EXPECT_EQ(Page(size), "5");
  EXPECT_EQ(session().FailureCount, 0);

  gateway().ClearJournal();
  session().ServerBuild = 428471;
  // Five journal entries for five failures: each cycle made one plain request, because the first
  // request had already learned plain HTTP.
  EXPECT_EQ(ExitOf([&] { Page(size); }), kExitFatal);
  EXPECT_EQ(Journal().size(), 5u);
  EXPECT_EQ(session().FailureCount, 5);
  EXPECT_TRUE(Logged("N_GetPage FAILED (200)5 (5) " + GateUrl()));
  // The plain server was learned by the first request; the reply failures never tried TLS again.
  for (const auto& entry : Journal()) EXPECT_EQ(entry.transport, "http");
}

// Five "busy" replies cost 75000 on the virtual clock and end with one error dialog. With
// RetryAfterCompare, a second series adds waits of 5000 and 10000 (90000 in all), so seven
// failures still end in "ok" on the eighth request.
TEST_F(GatewayClient, FiveReplyFailuresWithAndWithoutASecondSeries) {
  t.user.Set(std::string(kDomainsKey) + session().strServer, "usessl", "no");
  gateway().InjectFault(Fault::Reply("tessary_try_to_lock", "busy").Times(5));
  EXPECT_EQ(ExitOf([&] { Page(Lock()); }), kExitFatal);
  EXPECT_EQ(t.clock.TotalSlept(), 75000);
  EXPECT_EQ(session().FailureCount, 5);
  ASSERT_EQ(t.ui.errors.size(), 1u);
  EXPECT_NE(t.ui.errors[0].find("(Fout #2)"), std::string::npos);

  TestAgent second;
  second.SetUser("RetryAfterCompare", "yes");
  second.agent->session.strServer = session().strServer;
  second.agent->session.ServerBuild = 428600;
  second.user.Set(std::string(kDomainsKey) + session().strServer, "usessl", "no");
  gateway().ClearJournal();
  gateway().InjectFault(Fault::Reply("tessary_try_to_lock", "busy").Times(7));
  EXPECT_EQ(N_GetPage(*second.agent, GateUrl(), Lock(), true), "ok");
  EXPECT_EQ(second.clock.TotalSlept(), 75000 + 5000 + 10000);
  EXPECT_EQ(second.agent->session.FailureCount, 7);
  EXPECT_EQ(Journal().size(), 8u);
}

// An empty command name drops every request. Because an upload had begun, the final error is the
// upload message in the chosen language. Drops wait less in total than reply failures: 7500
// against 75000.
TEST_F(GatewayClient, AFinalFailureAfterAnUploadBeganShowsTheUploadMessage) {
  t.SetUser("Language", "uk");
  session().UploadStarted = true;
  gateway().InjectFault(Fault::Drop("").Times(100));
  EXPECT_EQ(ExitOf([&] { Page(Lock()); }), kExitFatal);
  ASSERT_EQ(t.ui.errors.size(), 1u);
  EXPECT_NE(t.ui.errors[0].find("Uploading has failed."), std::string::npos);
  EXPECT_NE(t.ui.errors[0].find("(Error #13)"), std::string::npos);
  EXPECT_EQ(t.clock.TotalSlept(), 7500);
  auto journal = Journal();
  EXPECT_EQ(
      std::count_if(journal.begin(), journal.end(), [](const JournalEntry& e) { return e.fault == "drop"; }),
      5);
}

TEST_F(GatewayClient, FormEncodingReachesTheGatewayExactly) {
  t.user.Set(std::string(kDomainsKey) + session().strServer, "usessl", "no");
  // The name holds a backslash, an ampersand, a percent sign, a plus sign and non-ASCII bytes, so
  // every form-encoding rule is exercised in one request.
  const std::string name =
      "\\R&D 100%+1 \xc3\x9c"
      "ber caf\xc3\xa9\\";
  Page(Lock(name));
  auto journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].content_type.rfind("application/x-www-form-urlencoded", 0), 0u);
  // "&" becomes %26 through EscapeAmpersand, and its "%" is then encoded as %25; a space goes out
  // as "+", a literal "+" as %2B, and a backslash as %5C.
  EXPECT_EQ(journal[0].body,
            "sessionkey=key-alice&command=tessary_try_to_lock&dir="
            "%5CR%2526D+100%25%2B1+%C3%9Cber+caf%C3%A9%5C");
  // Decoded once, the name still carries the ampersand's escape, as the gateway expects.
  EXPECT_EQ(journal[0].Field("dir"),
            "\\R%26D 100%+1 \xc3\x9c"
            "ber caf\xc3\xa9\\");
  EXPECT_EQ(journal[0].status, 200);
  // The session key is sent in the body but must not appear in the debug log.
  EXPECT_EQ(LogText().find("key-alice"), std::string::npos);
}

TEST_F(GatewayClient, IPv6ModeConnectsOverIPv6Only) {
  // Skipped when the gateway could not listen on IPv6 loopback and reports port 0.
  if (gateway().http6_port() == 0) GTEST_SKIP() << "no IPv6 loopback on this host";
  session().HostIsIPv4 = false;
  t.user.Set(std::string(kDomainsKey) + "[::1]:" + std::to_string(gateway().http6_port()), "usessl", "no");
  session().strServer = "[::1]:" + std::to_string(gateway().http6_port());
  EXPECT_EQ(Page(Lock()), "ok");
  EXPECT_EQ(Journal().size(), 1u);

  // An IPv4 server in IPv6 mode is bracketed in the log and is not reached.
  TestAgent v4;
  v4.SetUser("Debuglog", v4.dir / "debug.log");
  v4.agent->session.strServer = gateway().HttpServer();
  // In IPv6 mode an IPv4 address is written in brackets, so the connection fails and the journal
  // stays empty.
  v4.agent->session.HostIsIPv4 = false;
  gateway().ClearJournal();
  EXPECT_EQ(ExitOf([&] {
              N_GetPage(*v4.agent, "http://" + gateway().HttpServer() + "/vekto/gate.php", Lock(), true);
            }),
            kExitFatal);
  EXPECT_TRUE(Journal().empty());
  const std::string log = ReadFileBytes(v4.dir / "debug.log");
  const std::string port = std::to_string(gateway().http_port());
  EXPECT_NE(log.find("N_GetPage BEFORE POST (0) http://[127.0.0.1]:" + port + "/vekto/gate.php"),
            std::string::npos);
}

TEST_F(GatewayClient, CertificatesAreVerifiedAndAFailureIsNeverADowngradeToUnverifiedTls) {
  session().strServer = gateway().HttpsServer();
  t.user.Set(kSettingsKey, "TlsCaFile", "");
  EXPECT_EQ(ExitOf([&] { Page(Lock()); }), kExitFatal);
  EXPECT_TRUE(Served().empty());
  EXPECT_TRUE(Logged("certificate")) << LogText();

  // The run's CA added to the system store: verified, and the host name matches.
  TestAgent trusted;
  trusted.SetUser("TlsCaFile", gateway().ca_file().string());
  trusted.agent->session.strServer = gateway().HttpsServer();
  trusted.agent->session.ServerBuild = 428600;
  EXPECT_EQ(N_GetPage(*trusted.agent, "http://" + gateway().HttpsServer() + "/vekto/gate.php", Lock(), true),
            "ok");
  ASSERT_EQ(Served().size(), 1u);
  EXPECT_EQ(Served()[0].transport, "https");
}

// Basic up front: the proxy sees one request. Without it, the proxy sees two, the first answered
// by the challenge, but forwards only one.
TEST_F(GatewayClient, ManualProxyWithUpFrontOrChallengedBasicAuthentication) {
  if (!TinyProxy::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  {
    TinyProxy proxy(kProxyUser, kProxyPassword);
    UseManualProxy(proxy, "yes", kProxyPassword);
    t.user.Set(std::string(kDomainsKey) + session().strServer, "usessl", "no");
    EXPECT_EQ(Page(Lock()), "ok");
    EXPECT_EQ(proxy.Requests(), 1);  // credentials went with the first request
    EXPECT_EQ(proxy.Forwarded(), 1);
  }
  {
    TestAgent challenged;
    challenged.agent->session.strServer = session().strServer;
    challenged.agent->session.ServerBuild = 428600;
    challenged.user.Set(std::string(kDomainsKey) + session().strServer, "usessl", "no");
    TinyProxy proxy(kProxyUser, kProxyPassword);
    challenged.SetUser("AutoDetect", "no");
    challenged.SetUser("ProxyServer", "127.0.0.1");
    challenged.SetUser("ProxyPort", std::to_string(proxy.port()));
    challenged.SetUser("ProxyUsername", kProxyUser);
    challenged.SetUser("ProxyPassword", kProxyPassword);
    challenged.SetUser("BasicAuthentication", "no");
    EXPECT_EQ(N_GetPage(*challenged.agent, GateUrl(), Lock(), true), "ok");
    EXPECT_EQ(proxy.Requests(), 2);  // first without credentials, answered by the challenge
    EXPECT_EQ(proxy.Forwarded(), 1);
  }
}

// HTTPS goes through the proxy as a CONNECT tunnel. When the server is one whole item of
// NoProxyFor, the request bypasses the proxy and its request count stays the same.
TEST_F(GatewayClient, HttpsThroughTheProxyAndTheServerExcepted) {
  if (!TinyProxy::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  TinyProxy proxy(kProxyUser, kProxyPassword);
  UseManualProxy(proxy, "yes", kProxyPassword);
  session().strServer = gateway().HttpsServer();
  EXPECT_EQ(Page(Lock()), "ok");
  EXPECT_EQ(proxy.Forwarded(), 1);
  EXPECT_NE(proxy.LogText().find("CONNECT 127.0.0.1:" + std::to_string(gateway().https_port())),
            std::string::npos);
  ASSERT_EQ(Journal().size(), 1u);
  EXPECT_EQ(Journal()[0].transport, "https");

  // The server as one whole item of the exception list: straight to the gateway.
  TestAgent direct;
  direct.SetUser("TlsCaFile", gateway().ca_file().string());
  direct.SetUser("AutoDetect", "no");
  direct.SetUser("ProxyServer", "127.0.0.1");
  direct.SetUser("ProxyPort", std::to_string(proxy.port()));
  direct.SetUser("NoProxyFor", "other;" + gateway().HttpsServer() + ";more");
  direct.agent->session.strServer = gateway().HttpsServer();
  const int before = proxy.Requests();
  EXPECT_EQ(N_GetPage(*direct.agent, GateUrl(), Lock(), true), "ok");
  EXPECT_EQ(proxy.Requests(), before);
}

// A wrong password means nothing is forwarded and the run ends fatally. The password itself is
// masked in the log, as ConnectionSetup shows with "*****".
TEST_F(GatewayClient, AWrongProxyPasswordFailsAndStaysOutOfTheLog) {
  if (!TinyProxy::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  TinyProxy proxy(kProxyUser, kProxyPassword);
  UseManualProxy(proxy, "yes", "wrong-pa55");
  EXPECT_EQ(ExitOf([&] { Page(Lock()); }), kExitFatal);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(proxy.Forwarded(), 0);
  // tinyproxy refuses wrong credentials with 401 (a tunnel) or by closing the connection.
  EXPECT_TRUE(Logged("CONNECT tunnel failed, response 401")) << LogText();
  EXPECT_EQ(LogText().find("wrong-pa55"), std::string::npos);
}

// With AutoDetect unset, http_proxy from the environment is used, with the credentials from the
// settings.
TEST_F(GatewayClient, SystemProxyFromTheEnvironment) {
  if (!TinyProxy::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  TinyProxy proxy(kProxyUser, kProxyPassword);
  t.SetUser("ProxyUsername", kProxyUser);
  t.SetUser("ProxyPassword", kProxyPassword);
  t.SetUser("BasicAuthentication", "yes");
  t.user.Set(std::string(kDomainsKey) + session().strServer, "usessl", "no");
  t.env.Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()) + "/");
  EXPECT_EQ(Page(Lock()), "ok");
  EXPECT_EQ(proxy.Forwarded(), 1);

  // no_proxy names the server: no proxy.
  t.env.Set("no_proxy", "localhost,127.0.0.1");
  EXPECT_EQ(Page(Lock()), "ok");
  EXPECT_EQ(proxy.Forwarded(), 1);
  EXPECT_EQ(Journal().size(), 2u);
}

TEST_F(GatewayClient, BadServerAndProxyTextsEndWithTheConnectMessage) {
  // A proxy environment without a port: no usable proxy, a clear line in the log, the fatal end.
  t.env.Set("http_proxy", "http://127.0.0.1");
  EXPECT_EQ(ExitOf([&] { Page(Lock()); }), kExitFatal);
  EXPECT_TRUE(Logged("N_GetPage ERROR (0) '127.0' is not a valid integer value"));
  EXPECT_TRUE(Journal().empty());

  // A server text with a path: the gateway is not found there.
  TestAgent path;
  path.SetUser("Debuglog", path.dir / "debug.log");
  // The extra path makes the gateway URL wrong, so the gateway answers 404, which ends the run
  // fatally.
  path.agent->session.strServer = gateway().HttpServer() + "/elsewhere";
  EXPECT_EQ(ExitOf([&] {
              N_GetPage(*path.agent, "http://" + path.agent->session.strServer + "/vekto/gate.php", Lock(),
                        true);
            }),
            kExitFatal);
  EXPECT_NE(ReadFileBytes(path.dir / "debug.log").find("N_GetPage ERROR (0) HTTP/1.1 404"),
            std::string::npos);
}

TEST_F(GatewayClient, ANameThatDoesNotResolveWalksTheWholeTlsFallbackWithItsOwnReason) {
  // The reserved top-level name never resolves; every step of the fallback must fail for that
  // reason, not in setting up the client again.
  session().strServer = "tessary-gateway.invalid";
  // No set-up failure may appear in the log, so every attempt got as far as name resolution.
  EXPECT_EQ(ExitOf([&] { Page(Lock()); }), kExitFatal);
  const std::string log = LogText();
  EXPECT_EQ(log.find("set-up failed"), std::string::npos) << log;
  for (const char* line : {"Trying TLSv1_2", "Trying TLSv1_1", "Trying TLSv1", "Trying SSLv3"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  size_t resolve_errors = 0;
  // For each ERROR line, the nine characters after the next ") " are compared with "Couldn't ",
  // the start of libcurl's resolve message; ++at moves past the match.
  for (size_t at = 0; (at = log.find("N_GetPage ERROR (", at)) != std::string::npos; ++at) {
    resolve_errors += log.compare(log.find(") ", at) + 2, 9, "Couldn't ") == 0;
  }
  // Five cycles of four TLS attempts and one plain one.
  EXPECT_EQ(resolve_errors, 25u) << log;
  EXPECT_NE(log.find("N_GetPage RETRY (5) "), std::string::npos);
}

// The HTTP client's own promises: its transfer events, error statuses, and the body going only to
// the caller's sink.
TEST_F(GatewayClient, CurlClientReportsTransferEventsOnTheCallingThread) {
  // A 1.5 MB body gives several receive callbacks, so the test can check that the count grows
  // strictly and ends at the full size.
  const std::string content(1500000, 'x');
  gateway().PutDocument("\\big.bin", content);
  auto client = MakeCurlClient();
  std::vector<std::string> events;
  int64_t last_receive = 0;
  bool monotonic = true;
  // The three callbacks write to locals without locking, so they are expected to run on the thread
  // that calls Perform.
  client->settings().events.work_begin = [&](Direction d, int64_t max) {
    events.push_back((d == Direction::kSend ? "begin send " : "begin receive ") + std::to_string(max));
  };
  client->settings().events.work = [&](Direction d, int64_t count) {
    if (d == Direction::kReceive) {
      monotonic = monotonic && count > last_receive;
      last_receive = count;
    }
  };
  client->settings().events.work_end = [&](Direction d) {
    events.emplace_back(d == Direction::kSend ? "end send" : "end receive");
  };
  HttpRequest request;
  request.method = HttpMethod::kPost;
  request.url = gateway().GateUrl();
  request.body = FormEncode({"sessionkey=key-alice", "command=tessary_get_blockcontent", "file=\\big.bin",
                             "size=10000000", "offset=0"});
  HttpReply reply = client->Perform(request);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, content);
  EXPECT_EQ(events, (std::vector<std::string>{"begin send " + std::to_string(request.body.size()), "end send",
                                              "begin receive 1500000", "end receive"}));
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(last_receive, 1500000);

  // An error status is an error, and its page never reaches the sink.
  request.body = FormEncode({"sessionkey=key-alice", "command=tessary_get_size", "file=\\missing.doc"});
  StringSink sink;
  try {
    client->Perform(request, sink);
    ADD_FAILURE() << "no error for a 404";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.status(), 404);
  }
  EXPECT_TRUE(sink.body.empty());
}

// Phase 2 with an expected total of the block size; the bar must move forward only and end at 83.
TEST_F(GatewayClient, ProgressFollowsTheBytesOfAStreamedBlock) {
  const std::string content(3 * 1024 * 1024, 'y');
  gateway().PutDocument("\\block.bin", content);
  t.ui.bar_visible = true;
  session().ProgressPhase = 2;
  t.user.Set(std::string(kDomainsKey) + session().strServer, "usessl", "no");
  SetExpectedTotal(agent(), static_cast<int64_t>(content.size()));
  const std::string bytes = N_GetPageStream(agent(), GateUrl(),
                                            {"sessionkey=key-alice", "command=tessary_get_blockcontent",
                                             "file=\\block.bin", "size=10000000", "offset=0"});
  EXPECT_EQ(bytes, content);
  EXPECT_GE(agent().gateway.progress.transferred_total, static_cast<int64_t>(content.size()));
  ASSERT_GT(t.ui.positions.size(), 2u);
  EXPECT_TRUE(std::is_sorted(t.ui.positions.begin(), t.ui.positions.end()));
  // (3,145,728 + the request + 8) / 3,774,874 of the bar.
  EXPECT_EQ(t.ui.positions.back(), 83);
  // 3,145,728 bytes / 1024 = 3072, shown with a dot as the thousands separator.
  EXPECT_EQ(t.ui.progress_texts.back().rfind("3.072,", 0), 0u) << t.ui.progress_texts.back();
}

}  // namespace
}  // namespace tessary
