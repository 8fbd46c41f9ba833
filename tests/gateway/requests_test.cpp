/*
 * Tests the gateway request path against FakeHttp. It covers how N_GetPage and N_GetPageStream
 * choose between TLS and plain HTTP, and how TLS steps down a version on failed handshakes. It
 * also covers what is stored per server under kDomainsKey, retries with growing waits, the final
 * fatal exit, and the URL and form helpers. Each Gate builds a TestAgent with debug and profile
 * logs on, sets the server and its build, and installs the fake client factory. The test clock's
 * TotalSlept sums the waits, which lets each back-off schedule be checked exactly.
 */
#include "gateway/requests.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/exit.h"
#include "core/agent.h"
#include "gateway/fake_http.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::ExitOf;
using testing::FakeAnswer;
using testing::FakeExchange;
using testing::FakeHttp;
using testing::ReadFileBytes;
using testing::ReadLines;
using testing::TestAgent;

const std::string kUrl = "http://dms/vekto/gate.php";
// This is how Urls() shows a TLS exchange of kUrl; kHttp shows the plain one.
const std::string kHttps = "tls:https://dms/vekto/gate.php";
const std::string kHttp = "http://dms/vekto/gate.php";
// The session key is checked later to never appear in the debug log.
const std::vector<std::string> kFields = {"sessionkey=S3CR3T", "command=tessary_try_to_lock", "dir=\\a"};

bool IsTls(const FakeExchange& x) {
  return x.settings.tls_layer;
}

// An agent talking to fake HTTP clients, with every log on.
struct Gate {
  explicit Gate(const std::string& server = "dms") {
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.SetUser("DebugExtended", "yes");
    t.SetUser("Profile", "yes");
    t.SetUser("Profilelog", t.dir / "profile.log");
    agent().session.strServer = server;
    // From build 428471 on, an expected reply must be exactly "ok", as
    // TheOkTestDependsOnTheServerBuildAndIsExact shows.
    agent().session.ServerBuild = 428600;
    agent().gateway.SetClientFactory(http.Factory());
  }
  Agent& agent() { return *t.agent; }
  std::string Page(bool expect_ok = true) { return N_GetPage(agent(), kUrl, kFields, expect_ok); }
  void Store(const std::string& usessl) { t.user.Set(std::string(kDomainsKey) + "dms", "usessl", usessl); }
  // Returns "(none)" when nothing is stored for the server, which keeps it apart from a stored
  // "no".
  std::string Stored() { return t.user.Read(std::string(kDomainsKey) + "dms", "usessl").value_or("(none)"); }
  // Debug log lines without their time stamps.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    // Strips the 22-character time stamp so lines can be compared whole.
    for (const auto& line : ReadLines(t.dir / "debug.log")) lines.push_back(line.substr(22));
    return lines;
  }
  bool Logged(const std::string& line) {
    auto lines = Log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  TestAgent t;
  FakeHttp http;
};

TEST(GatewayRequests, LearnsPlainHttpAfterTheWholeTlsFallbackAndStartsWithItNextTime) {
  Gate g;
  g.http.answer = [](const FakeExchange& x) {
    return IsTls(x) ? FakeAnswer::Fail("SSL connect error") : FakeAnswer::Reply("ok");
  };
  EXPECT_EQ(g.Page(), "ok");
  // Four TLS attempts fail before the plain alternate answers in the same cycle.
  EXPECT_EQ(g.http.Urls(), (std::vector<std::string>{kHttps, kHttps, kHttps, kHttps, kHttp}));
  // The fallback reconfigures the same client, one version lower each time; the alternate is a new one.
  std::vector<TlsProtocol> protocols;
  std::vector<int> clients;
  for (const auto& x : g.http.exchanges) {
    protocols.push_back(x.settings.tls_protocol);
    clients.push_back(x.client);
  }
  EXPECT_EQ(protocols[0], TlsProtocol::kTls1_2);
  EXPECT_EQ(protocols[1], TlsProtocol::kTls1_1);
  EXPECT_EQ(protocols[2], TlsProtocol::kTls1_0);
  EXPECT_EQ(protocols[3], TlsProtocol::kTls1_0);
  EXPECT_EQ(clients, (std::vector<int>{1, 1, 1, 1, 2}));
  // Success over plain HTTP stores "no" for the server; because it came within the first cycle,
  // nothing was counted or waited.
  EXPECT_EQ(g.Stored(), "no");
  // No version worked, so none was kept: the next TLS attempt starts at 1.2 again.
  EXPECT_EQ(g.agent().session.TlsVersion, "tls1_2");
  EXPECT_EQ(g.agent().session.FailureCount, 0);
  EXPECT_EQ(g.t.clock.TotalSlept(), 0);
  for (const char* line :
       {"DebugExtended: Trying TLSv1_2", "DebugExtended: Trying TLSv1_1", "DebugExtended: Trying TLSv1",
        "DebugExtended: Trying SSLv3", "N_GetPage ERROR (0) SSL connect error",
        "N_GetPage BEFORE POST (0) http://dms/vekto/gate.php",
        "N_GetPage AFTER POST (0) http://dms/vekto/gate.php"}) {
    EXPECT_TRUE(g.Logged(line)) << line;
  }

  // With "no" stored, the next call goes to plain HTTP first and never tries TLS.
  g.http.exchanges.clear();
  EXPECT_EQ(g.Page(), "ok");
  EXPECT_EQ(g.http.Urls(), std::vector<std::string>{kHttp});
}

TEST(GatewayRequests, TlsStaysAtTheVersionThatWorked) {
  Gate g;
  // A TLS 1.1 server: the handshake at 1.2 fails, 1.1 answers; later attempts start at 1.1.
  g.http.answer = [](const FakeExchange& x) {
    return x.settings.tls_protocol == TlsProtocol::kTls1_1 ? FakeAnswer::Reply("ok")
                                                           : FakeAnswer::Fail("SSL connect error");
  };
  EXPECT_EQ(g.Page(), "ok");
  // The working version is kept in session.TlsVersion and used first by later TLS attempts.
  EXPECT_EQ(g.agent().session.TlsVersion, "tls1_1");
  g.http.exchanges.clear();
  EXPECT_EQ(g.Page(), "ok");
  ASSERT_EQ(g.http.exchanges.size(), 1u);
  EXPECT_EQ(g.http.exchanges[0].settings.tls_protocol, TlsProtocol::kTls1_1);
}

TEST(GatewayRequests, AnErrorStatusOverTlsKeepsTheVersionAndTriesTheAlternate) {
  Gate g;
  int statuses = 0;
  g.http.answer = [&](const FakeExchange& x) {
    // Only the first TLS exchange gets the 503; statuses counts TLS answers across cycles.
    if (IsTls(x) && statuses++ == 0) return FakeAnswer::Status(503);
    return IsTls(x) ? FakeAnswer::Reply("ok") : FakeAnswer::Fail("Connection refused");
  };
  EXPECT_EQ(g.Page(), "ok");
  // 503 over TLS 1.2, the plain alternate refused, then TLS 1.2 again in the next cycle.
  EXPECT_EQ(g.http.Urls(), (std::vector<std::string>{kHttps, kHttp, kHttps}));
  for (const auto& x : g.http.exchanges) {
    if (IsTls(x)) {
      EXPECT_EQ(x.settings.tls_protocol, TlsProtocol::kTls1_2);
    }
  }
  EXPECT_EQ(g.agent().session.TlsVersion, "tls1_2");
  // The 503 and the refused alternate make one failed cycle; no lower TLS version was tried.
  EXPECT_EQ(g.agent().session.FailureCount, 1);
  EXPECT_FALSE(g.Logged("Trying TLSv1_1"));
}

TEST(GatewayRequests, ErrorStatusOfThePlainServerTriesTlsInTheSameCycle) {
  Gate g;
  g.Store("no");
  g.http.answer = [](const FakeExchange& x) {
    // A 500 from plain HTTP moves on to TLS at 1.2 within the cycle, and success over TLS stores
    // "yes".
    return IsTls(x) ? FakeAnswer::Reply("ok") : FakeAnswer::Status(500);
  };
  EXPECT_EQ(g.Page(), "ok");
  EXPECT_EQ(g.http.Urls(), (std::vector<std::string>{kHttp, kHttps}));
  EXPECT_EQ(g.http.exchanges[1].settings.tls_protocol, TlsProtocol::kTls1_2);
  EXPECT_EQ(g.Stored(), "yes");
  EXPECT_EQ(g.agent().session.FailureCount, 0);
}

TEST(GatewayRequests, TheTlsOnlySiteNeverFallsBackToPlainHttp) {
  Gate g("VelloMarkHuisdam.example");
  g.t.user.Set(std::string(kDomainsKey) + "VelloMarkHuisdam.example", "usessl", "no");
  int calls = 0;
  g.http.answer = [&](const FakeExchange&) {
    // The first four attempts are refused and the fifth answers; every one of them goes over
    // https.
    return ++calls <= 4 ? FakeAnswer::Fail("refused") : FakeAnswer::Reply("ok");
  };
  EXPECT_EQ(N_GetPage(g.agent(), "http://VelloMarkHuisdam.example/vekto/gate.php", kFields, true), "ok");
  ASSERT_EQ(g.http.exchanges.size(), 5u);
  for (const auto& x : g.http.exchanges)
    EXPECT_EQ(x.request.url, "https://VelloMarkHuisdam.example/vekto/gate.php");
  // The stored "no" is overwritten: reaching this site over TLS stores "yes".
  EXPECT_EQ(g.t.user.Read(std::string(kDomainsKey) + "VelloMarkHuisdam.example", "usessl"), "yes");

  // The site is a setting: another name takes the rule over.
  Gate other("Secure.Example");
  // The setting is matched against the server name regardless of case: "secure.example" covers
  // "Secure.Example".
  other.t.SetUser("TlsOnlySite", "secure.example");
  other.t.user.Set(std::string(kDomainsKey) + "Secure.Example", "usessl", "no");
  other.http.answer = [](const FakeExchange&) { return FakeAnswer::Fail("refused"); };
  EXPECT_EQ(ExitOf([&] { N_GetPage(other.agent(), "http://Secure.Example/vekto/gate.php", kFields, true); }),
            kExitFatal);
  for (const auto& x : other.http.exchanges)
    EXPECT_EQ(x.request.url, "https://Secure.Example/vekto/gate.php");
}

TEST(GatewayRequests, AServerThatCannotBeVerifiedIsFinalForTheRequest) {
  // Whether TLS comes first or as the alternate after a failed plain attempt, a certificate that
  // cannot be verified ends the request: no lower version, no plain HTTP, nothing learned.
  for (const std::string stored : {"(none)", "no"}) {
    Gate g;
    // With "no" stored, plain HTTP goes first and is refused, so TLS comes as the alternate.
    if (stored != "(none)") g.Store(stored);
    g.http.answer = [](const FakeExchange& x) {
      return IsTls(x) ? FakeAnswer::Untrusted("SSL peer certificate or SSH remote key was not OK")
                      : FakeAnswer::Fail("Connection refused");
    };
    EXPECT_EQ(ExitOf([&] { g.Page(); }), kExitFatal) << stored;
    const std::vector<std::string> expected =
        stored == "no" ? std::vector<std::string>{kHttp, kHttps} : std::vector<std::string>{kHttps};
    EXPECT_EQ(g.http.Urls(), expected) << stored;
    EXPECT_EQ(g.Stored(), stored);
    EXPECT_EQ(g.agent().session.TlsVersion, "tls1_2");
    EXPECT_FALSE(g.Logged("DebugExtended: Trying TLSv1_1"));
    EXPECT_EQ(g.t.clock.TotalSlept(), 0);
    ASSERT_EQ(g.t.ui.errors.size(), 1u);
    // The one error shown names the server and points to the TlsCaFile setting.
    EXPECT_NE(g.t.ui.errors[0].find("De server dms kon niet worden vertrouwd"), std::string::npos);
    EXPECT_NE(g.t.ui.errors[0].find("TlsCaFile"), std::string::npos);
  }
}

TEST(GatewayRequests, AServerLearnedAsTlsIsNeverAskedOverPlainHttp) {
  Gate g;
  g.Store("yes");
  g.http.answer = [](const FakeExchange& x) {
    return IsTls(x) ? FakeAnswer::Fail("SSL connect error") : FakeAnswer::Reply("ok");
  };
  EXPECT_EQ(ExitOf([&] { g.Page(); }), kExitFatal);
  // Five failed cycles end fatally, and none of them tries plain HTTP.
  for (const auto& url : g.http.Urls()) EXPECT_EQ(url, kHttps);
  EXPECT_EQ(g.Stored(), "yes");
  EXPECT_TRUE(g.Logged("N_GetPage RETRY (5) http://dms/vekto/gate.php"));
}

TEST(GatewayRequests, AnErrorThatIsNoTransferFailureStopsTheSessionWithoutRetries) {
  Gate g;
  // An exception other than a transfer failure is not retried; it surfaces as SessionError,
  // without a wait, count or UI error.
  g.http.answer = [](const FakeExchange&) -> FakeAnswer { throw RangeError("a count out of range"); };
  EXPECT_THROW(g.Page(), SessionError);
  EXPECT_EQ(g.http.exchanges.size(), 1u);
  EXPECT_EQ(g.t.clock.TotalSlept(), 0);
  EXPECT_EQ(g.agent().session.FailureCount, 0);
  EXPECT_TRUE(g.t.ui.errors.empty());
}

TEST(GatewayRequests, TheOkTestDependsOnTheServerBuildAndIsExact) {
  struct Case {
    int32_t build;
    bool expect_ok;
    std::string first_reply;
    bool first_succeeds;
  } cases[] = {
      {428470, true, "anything", true}, {428471, true, "ok", true},  {428471, true, "ok\n", false},
      {428471, true, "ok ", false},     {428471, true, "OK", false}, {428471, false, "anything", true},
  };
  for (const Case& c : cases) {
    Gate g;
    g.agent().session.ServerBuild = c.build;
    g.http.answer = [&](const FakeExchange&) {
      // Exchanges are recorded before the answer is asked for, so a size of 1 means the first
      // request.
      return FakeAnswer::Reply(g.http.exchanges.size() == 1 ? c.first_reply : "ok");
    };
    const std::string reply = g.Page(c.expect_ok);
    const std::string label = std::to_string(c.build) + " '" + c.first_reply + "'";
    if (c.first_succeeds) {
      EXPECT_EQ(reply, c.first_reply) << label;
      EXPECT_EQ(g.http.exchanges.size(), 1u) << label;
      EXPECT_EQ(g.agent().session.FailureCount, 0) << label;
    } else {
      // A reply failure waits 5 s and tries the primary transport again, never the alternate.
      EXPECT_EQ(reply, "ok") << label;
      EXPECT_EQ(g.http.Urls(), (std::vector<std::string>{kHttps, kHttps})) << label;
      EXPECT_EQ(g.t.clock.TotalSlept(), 5000) << label;
      EXPECT_EQ(g.agent().session.FailureCount, 1) << label;
      // A reply holding a newline is not searched for, since it would split the log line.
      if (c.first_reply.find('\n') == std::string::npos) {
        EXPECT_TRUE(g.Logged("N_GetPage FAILED (200)" + c.first_reply + " (1) https://dms/vekto/gate.php"))
            << label;
      }
    }
  }
}

TEST(GatewayRequests, FiveReplyFailuresWaitLongerEachTimeThenGiveUp) {
  Gate g;
  g.http.answer = [](const FakeExchange&) { return FakeAnswer::Reply("busy"); };
  EXPECT_EQ(ExitOf([&] { g.Page(); }), kExitFatal);
  EXPECT_EQ(g.http.exchanges.size(), 5u);
  // The wait after the n-th reply failure is n * 5 s, including after the fifth, before giving up.
  EXPECT_EQ(g.t.clock.TotalSlept(), 5000 + 10000 + 15000 + 20000 + 25000);
  EXPECT_EQ(g.agent().session.FailureCount, 5);
  EXPECT_TRUE(g.Logged("N_GetPage FAILED (200)busy (5) https://dms/vekto/gate.php"));
  EXPECT_TRUE(g.Logged("GiveUp: Kan geen verbinding maken met de server (Fout #2)"));
  ASSERT_EQ(g.t.ui.errors.size(), 1u);
  // The label was refreshed after every failure.
  const std::string& label = g.t.ui.progress_texts.back();
  // The label ends with the failure count and the SSL marker of the TLS attempts.
  EXPECT_EQ(label.substr(label.find(" KB")), " KB (5) (SSL)");
}

TEST(GatewayRequests, RetryAfterCompareRunsASecondSeriesWithItsOwnCount) {
  Gate g;
  g.t.SetUser("RetryAfterCompare", "yes");
  g.t.SetUser("Language", "uk");
  g.http.answer = [](const FakeExchange&) { return FakeAnswer::Reply("busy"); };
  EXPECT_EQ(ExitOf([&] { g.Page(); }), kExitFatal);
  EXPECT_EQ(g.http.exchanges.size(), 10u);
  // Each series of five reply failures waits 5 + 10 + 15 + 20 + 25 = 75 s, and the waits start
  // again at 5 s in the second series.
  EXPECT_EQ(g.t.clock.TotalSlept(), 2 * 75000);
  // FailureCount keeps rising across both series, reaching 10.
  EXPECT_EQ(g.agent().session.FailureCount, 10);
  const std::string profile = ReadFileBytes(g.t.dir / "profile.log");
  EXPECT_NE(profile.find("Begin N_GetPageRetry"), std::string::npos);
  // With Language "uk", the give-up message is in English.
  EXPECT_TRUE(g.Logged("GiveUp: Failed to connect to server (Error #2)"));

  // With the second series succeeding, the first call returns its reply.
  Gate ok;
  ok.t.SetUser("RetryAfterCompare", "yes");
  ok.http.answer = [&](const FakeExchange&) {
    return FakeAnswer::Reply(ok.http.exchanges.size() <= 6 ? "busy" : "ok");
  };
  EXPECT_EQ(ok.Page(), "ok");
  EXPECT_EQ(ok.agent().session.FailureCount, 6);
  // The first series fails five times (75 s); the sixth exchange fails in the second series (5 s),
  // and the seventh succeeds.
  EXPECT_EQ(ok.t.clock.TotalSlept(), 75000 + 5000);
}

TEST(GatewayRequests, ErrorFailuresWaitHalfASecondPerTryAndEndWithTheUploadMessageOnceAnUploadBegan) {
  Gate g;
  g.agent().session.UploadStarted = true;
  g.http.answer = [](const FakeExchange&) { return FakeAnswer::Fail("Couldn't connect to server"); };
  EXPECT_EQ(ExitOf([&] { N_GetPageStream(g.agent(), kUrl, kFields); }), kExitFatal);
  // Each cycle: the TLS attempt through its whole fallback, then the plain one.
  EXPECT_EQ(g.http.exchanges.size(), 5u * 5u);
  // The wait after the n-th failed cycle is n * 0.5 s.
  EXPECT_EQ(g.t.clock.TotalSlept(), 500 + 1000 + 1500 + 2000 + 2500);
  EXPECT_EQ(g.agent().session.FailureCount, 5);
  EXPECT_TRUE(g.Logged("N_GetPageStream RETRY (5) http://dms/vekto/gate.php"));
  ASSERT_EQ(g.t.ui.errors.size(), 1u);
  // Because UploadStarted is set, the upload message with error 13 is shown instead of the
  // connection one.
  EXPECT_NE(g.t.ui.errors[0].find("(Fout #13)"), std::string::npos);
  EXPECT_NE(g.t.ui.errors[0].find("Het uploaden naar Tessary is mislukt."), std::string::npos);
}

TEST(GatewayRequests, StreamReturnsRawBytesAndTestsOnlyTheStatus) {
  Gate g;
  // The bytes include a NUL, 0xff and CR LF, to show that the body is returned unchanged.
  const std::string bytes("ok\0\xff\r\nrest", 9);
  int calls = 0;
  g.http.answer = [&](const FakeExchange&) {
    return ++calls == 1 ? FakeAnswer::Reply("no content", 204) : FakeAnswer::Reply(bytes);
  };
  EXPECT_EQ(N_GetPageStream(g.agent(), kUrl, kFields, true), bytes);
  // A 204 counts as a failure even with a body; the stream log shows the status without the reply
  // text.
  EXPECT_TRUE(g.Logged("N_GetPageStream FAILED (204) (1) https://dms/vekto/gate.php"));
  EXPECT_TRUE(g.Logged("N_GetPageStream BEFORE POST (1) https://dms/vekto/gate.php"));
}

TEST(GatewayRequests, ARedirectIsAReplyFailureOfTheAlternate) {
  Gate g;
  int calls = 0;
  g.http.answer = [&](const FakeExchange& x) {
    if (IsTls(x)) return FakeAnswer::Fail("handshake failed");
    return ++calls == 1 ? FakeAnswer::Reply("moved", 302) : FakeAnswer::Reply("ok");
  };
  EXPECT_EQ(g.Page(), "ok");
  // The plain alternate's 302 is logged as a reply failure, and the call goes on to get "ok" over
  // plain HTTP.
  EXPECT_TRUE(g.Logged("N_GetPage FAILED (302) moved (1) http://dms/vekto/gate.php"));
  EXPECT_EQ(g.agent().session.FailureCount, 1);
  EXPECT_EQ(g.Stored(), "no");
}

TEST(GatewayRequests, ABadProxyPortFailsEveryAttemptBeforeAnythingIsSent) {
  Gate g;
  g.t.SetUser("AutoDetect", "no");
  g.t.SetUser("ProxyServer", "proxy.example");
  // "80a" fails the integer parse of the port before any request is made, so every attempt fails
  // without an exchange.
  g.t.SetUser("ProxyPort", "80a");
  EXPECT_EQ(ExitOf([&] { g.Page(); }), kExitFatal);
  EXPECT_TRUE(g.http.exchanges.empty());
  EXPECT_EQ(g.agent().session.FailureCount, 5);
  EXPECT_TRUE(g.Logged("N_GetPage ERROR (0) '80a' is not a valid integer value"));
  EXPECT_TRUE(g.Logged("N_GetPage RETRY (1) http://dms/vekto/gate.php"));
}

TEST(GatewayRequests, SendsTheFormLinesEncodedInOrderAndNeverLogsTheSessionKey) {
  Gate g;
  const std::vector<std::string> fields = {"sessionkey=S3CR3T", "command=tessary_dir",
                                           "path=" + EscapeAmpersand("\\a&b 100%+\xc3\xa9"), "flag"};
  N_GetPage(g.agent(), kUrl, fields, false);
  ASSERT_EQ(g.http.exchanges.size(), 1u);
  const HttpRequest& r = g.http.exchanges[0].request;
  EXPECT_EQ(r.method, HttpMethod::kPost);
  EXPECT_EQ(r.content_type, "application/x-www-form-urlencoded");
  // A line without "=" ("flag") is sent whole.
  EXPECT_EQ(r.body, "sessionkey=S3CR3T&command=tessary_dir&path=%5Ca%2526b+100%25%2B%C3%A9&flag");
  EXPECT_EQ(ReadFileBytes(g.t.dir / "debug.log").find("S3CR3T"), std::string::npos);
}

TEST(GatewayRequests, IPv6ModeBracketsTheHostAndKeepsThePortOutside) {
  Gate g("dms:8080");
  g.agent().session.HostIsIPv4 = false;
  N_GetPage(g.agent(), "http://dms:8080/vekto/gate.php", kFields, true);
  ASSERT_EQ(g.http.exchanges.size(), 1u);
  // The port stays outside the brackets, and TLS comes first because nothing is stored for the
  // server.
  EXPECT_EQ(g.http.exchanges[0].request.url, "https://[dms]:8080/vekto/gate.php");
  EXPECT_TRUE(g.Logged("N_GetPage BEFORE POST (0) https://[dms]:8080/vekto/gate.php"));
  // The stored setting is keyed by the server as given, port included.
  EXPECT_EQ(g.t.user.Read(std::string(kDomainsKey) + "dms:8080", "usessl"), "yes");
}

TEST(GatewayRequests, FixUrl) {
  struct Case {
    std::string server;
    bool ssl, ipv4;
    std::string url, expected;
  } cases[] = {
      {"dms", false, true, "http://dms/vekto/gate.php", "http://dms/vekto/gate.php"},
      {"dms", true, true, "http://dms/vekto/gate.php", "https://dms/vekto/gate.php"},
      {"dms", false, false, "http://dms/vekto/gate.php", "http://[dms]/vekto/gate.php"},
      {"dms", true, false, "http://dms/vekto/gate.php", "https://[dms]/vekto/gate.php"},
      {"dms:8443", true, false, "http://dms:8443/vekto/gate.php", "https://[dms]:8443/vekto/gate.php"},
      {"::1", false, false, "http://::1/vekto/gate.php", "http://[::1]/vekto/gate.php"},
      {"[::1]:8080", false, false, "http://[::1]:8080/vekto/gate.php", "http://[::1]:8080/vekto/gate.php"},
      // The query keeps names that contain the server's name or "http:".
      {"dms", true, false,
       "http://dms/vekto/gate.php?file=dms.doc&x=http:", "https://[dms]/vekto/gate.php?file=dms.doc&x=http:"},
      // An upload host by address is not the server: no brackets.
      {"dms", false, false, "http://10.1.2.3/vekto/gate.php", "http://10.1.2.3/vekto/gate.php"},
  };
  for (const Case& c : cases) {
    TestAgent t;
    t.agent->session.strServer = c.server;
    t.agent->session.UseSsl = c.ssl;
    t.agent->session.HostIsIPv4 = c.ipv4;
    EXPECT_EQ(FixUrl(*t.agent, c.url), c.expected) << c.server << " " << c.url;
  }
}

TEST(GatewayRequests, FormEncodingAndPreEscaping) {
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"a&b=c%d+e", "a%26b%3Dc%25d%2Be"},
      {"\\folder/x~y!'()", "%5Cfolder%2Fx%7Ey%21%27%28%29"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "%C3%A9t%C3%A9+%E2%82%AC"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormEncodeText(c.text), c.encoded) << c.text;

  // Split at the first "=" only; a line without "=" is encoded whole.
  EXPECT_EQ(FormEncode({"a b=c=d", "no equals & sign", "=v", "n="}), "a+b=c%3Dd&no+equals+%26+sign&=v&n=");
  EXPECT_EQ(FormEncode({}), "");

  EXPECT_EQ(EscapeAmpersand("a&b%c+d"), "a%26b%c+d");
  // EscapeFileParam escapes %, + and & alike, where EscapeAmpersand escapes only &.
  EXPECT_EQ(EscapeFileParam("a&b%c+d"), "a%26b%25c%2Bd");
  EXPECT_EQ(EscapeFileParam("%26"), "%2526");
  // a&b travels as a%26b and reaches the wire as a%2526b.
  EXPECT_EQ(FormEncode({"file=" + EscapeAmpersand("a&b")}), "file=a%2526b");
}

TEST(GatewayRequests, UnbracketHostNameLeavesAddressesAlone) {
  struct Case {
    std::string url, expected;
    bool ipv6_only;
  } cases[] = {
      {"https://[dms]:8443/vekto/gate.php", "https://dms:8443/vekto/gate.php", true},
      {"http://[dms.example]/vekto/gate.php?a=[b]", "http://dms.example/vekto/gate.php?a=[b]", true},
      {"http://[::1]:8080/vekto/gate.php", "http://[::1]:8080/vekto/gate.php", false},
      {"http://dms/vekto/gate.php?x=[y]", "http://dms/vekto/gate.php?x=[y]", false},
      {"http://[dms/vekto", "http://[dms/vekto", false},
  };
  for (const Case& c : cases) {
    // The flag starts opposite to the expected value, which proves that UnbracketHostName writes
    // it in every case.
    bool ipv6_only = !c.ipv6_only;
    EXPECT_EQ(UnbracketHostName(c.url, ipv6_only), c.expected) << c.url;
    EXPECT_EQ(ipv6_only, c.ipv6_only) << c.url;
  }
}

}  // namespace
}  // namespace tessary
