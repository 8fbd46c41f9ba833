/*
 * Tests connection set-up against a FakeHttp client: HTTPConnectExtended and HTTPConnect fill the
 * client's ClientSettings, and the tests read those settings back without sending any request.
 * GetIEHTTPProxy is called directly to check how it parses the proxy environment. Connect gives
 * each case a fresh agent with extended debug logging, server "dms" and a new client, so no
 * settings carry over between cases. Configure applies one TLS version name and returns the
 * resulting settings, and Log returns the debug lines without their timestamps.
 */
#include "gateway/connection.h"

#include <gtest/gtest.h>

#include "core/agent.h"
#include "gateway/fake_http.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::FakeHttp;
using testing::ReadLines;
using testing::TestAgent;

// A client configured once from the test agent's settings and environment.
struct Connect {
  Connect() {
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.SetUser("DebugExtended", "yes");
    t.agent->session.strServer = "dms";
    // Factory() returns a factory, and calling it makes the client that Configure later fills.
    client = http.Factory()();
  }
  Agent& agent() { return *t.agent; }
  // The default "tls1_2" is the first step of the fallback seen in the integration tests.
  const ClientSettings& Configure(const std::string& tls_version = "tls1_2") {
    HTTPConnectExtended(agent(), *client, tls_version);
    return client->settings();
  }
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    // substr(22) drops the bracketed timestamp and its space, leaving just the message for exact
    // comparison.
    for (const auto& line : ReadLines(t.dir / "debug.log")) lines.push_back(line.substr(22));
    return lines;
  }

  TestAgent t;
  FakeHttp http;
  std::unique_ptr<HttpClient> client;
};

TEST(ConnectionSetup, TlsVersionNamesPinOneVersionAndLogTheirLine) {
  struct Case {
    std::string name;
    TlsProtocol protocol;
    std::string line;
  } cases[] = {
      {"tls1_2", TlsProtocol::kTls1_2, "Trying TLSv1_2"},
      {"tls1_1", TlsProtocol::kTls1_1, "Trying TLSv1_1"},
      {"tls1", TlsProtocol::kTls1_0, "Trying TLSv1"},
      {"ssl3", TlsProtocol::kTls1_0, "Trying SSLv3"},
      {"", TlsProtocol::kNegotiate, "Trying SSLv23"},
      {"TLS1_2", TlsProtocol::kNegotiate, "Trying SSLv23"},
  };
  for (const Case& c : cases) {
    Connect s;
    s.t.SetUser("AutoDetect", "no");
    s.agent().session.UseSsl = true;
    const ClientSettings& settings = s.Configure(c.name);
    EXPECT_TRUE(settings.tls_layer) << c.name;
    EXPECT_EQ(settings.tls_protocol, c.protocol) << c.name;
    EXPECT_EQ(s.Log(), std::vector<std::string>{"DebugExtended: " + c.line}) << c.name;
  }

  // Without TLS no layer is attached and nothing is logged, whatever the version says.
  Connect plain;
  plain.t.SetUser("AutoDetect", "no");
  plain.t.SetUser("TlsCaFile", "/etc/private-ca.pem");
  EXPECT_FALSE(plain.Configure("tls1_1").tls_layer);
  EXPECT_TRUE(plain.Log().empty());

  // HTTPConnect always negotiates and logs no version line; the extra CA bundle goes with TLS.
  Connect any;
  any.t.SetUser("AutoDetect", "no");
  any.t.SetUser("TlsCaFile", "/etc/private-ca.pem");
  any.agent().session.UseSsl = true;
  any.agent().session.TlsVersion = "tls1";
  HTTPConnect(any.agent(), *any.client);
  EXPECT_EQ(any.client->settings().tls_protocol, TlsProtocol::kNegotiate);
  EXPECT_EQ(any.client->settings().extra_ca_file, "/etc/private-ca.pem");
  EXPECT_TRUE(any.Log().empty());
}

TEST(ConnectionSetup, TransferEventsFollowTheBarsVisibility) {
  // With the bar hidden only the work event is set; a visible bar also gets begin and end.
  Connect hidden;
  const TransferEvents& few = hidden.Configure().events;
  EXPECT_TRUE(few.work);
  EXPECT_FALSE(few.work_begin);
  EXPECT_FALSE(few.work_end);

  Connect shown;
  shown.t.ui.bar_visible = true;
  const TransferEvents& all = shown.Configure().events;
  EXPECT_TRUE(all.work && all.work_begin && all.work_end);
}

// An exception must equal a whole item and is case-sensitive: "dms" skips the proxy in "a;dms;b",
// but "dms2" and "DMS" do not. An empty port stays unset, and a port alone is kept even though no
// proxy host is set.
TEST(ConnectionSetup, ManualProxyWithWholeItemExceptions) {
  struct Case {
    std::string server, no_proxy_for, proxy_server, proxy_port;
    std::string host;
    std::optional<int> port;
  } cases[] = {
      {"dms", "a;dms;b", "proxy", "3128", "", std::nullopt},
      {"dms2", "a;dms;b", "proxy", "3128", "proxy", 3128},
      {"dms", "", "proxy", "3128", "proxy", 3128},
      {"DMS", "dms", "proxy", "", "proxy", std::nullopt},  // case-sensitive
      {"dms", "", "", "3128", "", 3128},                   // a port alone makes no proxy
  };
  for (const Case& c : cases) {
    Connect s;
    s.agent().session.strServer = c.server;
    s.t.SetUser("AutoDetect", "no");
    s.t.SetUser("NoProxyFor", c.no_proxy_for);
    s.t.SetUser("ProxyServer", c.proxy_server);
    s.t.SetUser("ProxyPort", c.proxy_port);
    s.t.SetUser("ProxyUsername", "user");
    s.t.SetUser("ProxyPassword", "pa55word");
    const ProxySettings& p = s.Configure().proxy;
    EXPECT_EQ(p.host, c.host) << c.server << " " << c.no_proxy_for;
    EXPECT_EQ(p.port, c.port) << c.server << " " << c.no_proxy_for;
    // Credentials only go with a proxy host.
    EXPECT_EQ(p.username, c.host.empty() ? "" : "user");
    EXPECT_EQ(p.password, c.host.empty() ? "" : "pa55word");
  }
}

TEST(ConnectionSetup, ProxyCredentialsAndThePasswordStaysOutOfTheLog) {
  // Only the exact text "yes" turns on up-front Basic authentication, so "Yes" does not. The log
  // masks the password as "*****" wherever it appears in a line.
  for (const char* basic : {"yes", "no", "Yes"}) {
    Connect s;
    s.t.SetUser("AutoDetect", "no");
    s.t.SetUser("ProxyServer", "proxy");
    s.t.SetUser("ProxyUsername", "user");
    s.t.SetUser("ProxyPassword", "pa55word");
    s.t.SetUser("BasicAuthentication", basic);
    const ProxySettings& p = s.Configure().proxy;
    EXPECT_EQ(p.basic_up_front, std::string(basic) == "yes") << basic;
    EXPECT_EQ(p.username, "user");
    s.agent().log.LogLine("proxy login pa55word");
    EXPECT_EQ(s.Log().back(), "proxy login *****");
  }
}

TEST(ConnectionSetup, ProxyPortThatIsNotANumberIsAConversionError) {
  // Letters, a blank and a value too large for the port all throw ConversionError from Configure,
  // not later.
  for (const char* port : {"80a", "abc", " ", "99999999999"}) {
    Connect s;
    s.t.SetUser("AutoDetect", "no");
    s.t.SetUser("ProxyServer", "proxy");
    s.t.SetUser("ProxyPort", port);
    EXPECT_THROW(s.Configure(), ConversionError) << port;
  }
}

TEST(ConnectionSetup, SystemProxyFromTheEnvironment) {
  struct Case {
    std::string server, http_proxy, no_proxy;
    bool applies;
    std::string host, port;
  } cases[] = {
      {"dms", "", "", false, "", ""},
      {"dms", "http://p3:3128", "", true, "p3", "3128"},
      {"dms", "http://p3:3128/", "", true, "p3", "3128"},
      {"dms", "http=p1:8080;https=p2:8443", "", true, "p1", "8080"},
      {"dms", "https=p2:8443;http=http://p1:8080", "", true, "p1", "8080"},
      {"dms", "p4:1234567", "", true, "p4", "12345"},
      {"dms", "proxy", "", true, "", "proxy"},  // no port: no host, and the "port" is no number
      {"dms.intra", "p:1", "*.intra", false, "", ""},
      {"dms.intra.example", "p:1", "localhost,*.intra", false, "", ""},
      {"dms", "p:1", "<local>", true, "p", "1"},
      {"dms", "p:1", ",, ,", true, "p", "1"},
      {"127.0.0.1:8080", "p:1", "localhost,127.0.0.1", false, "", ""},
  };
  for (const Case& c : cases) {
    Connect s;
    if (!c.http_proxy.empty()) s.t.env.Set("http_proxy", c.http_proxy);
    if (!c.no_proxy.empty()) s.t.env.Set("no_proxy", c.no_proxy);
    std::string host = "old", port = "old";
    EXPECT_EQ(GetIEHTTPProxy(s.agent(), c.server, host, port), c.applies)
        << c.http_proxy << " " << c.no_proxy;
    EXPECT_EQ(host, c.host) << c.http_proxy;
    EXPECT_EQ(port, c.port) << c.http_proxy;
    EXPECT_EQ(s.Log(), (std::vector<std::string>{"DebugExtended: GetIEHTTPProxy Started",
                                                 "DebugExtended: GetIEHTTPProxy Ended"}));
  }

  // The upper-case variables count when the lower-case ones are not set.
  Connect upper;
  // The upper-case names are read only when the lower-case ones are unset; NO_PROXY exempts "dms"
  // but not "other".
  upper.t.env.Set("HTTP_PROXY", "up:8000");
  upper.t.env.Set("NO_PROXY", "dms");
  std::string host, port;
  EXPECT_FALSE(GetIEHTTPProxy(upper.agent(), "dms", host, port));
  EXPECT_TRUE(GetIEHTTPProxy(upper.agent(), "other", host, port));
  EXPECT_EQ(host, "up");
}

TEST(ConnectionSetup, SystemProxyIsUsedUnlessAutoDetectIsNo) {
  // With AutoDetect unset, the environment proxy wins over the manual ProxyServer, while
  // BasicAuthentication still applies to it.
  Connect s;  // AutoDetect unset: the system proxy
  s.t.env.Set("http_proxy", "http://sys:3128");
  s.t.SetUser("ProxyServer", "manual");
  s.t.SetUser("BasicAuthentication", "yes");
  const ProxySettings& p = s.Configure().proxy;
  EXPECT_EQ(p.host, "sys");
  EXPECT_EQ(p.port, 3128);
  EXPECT_TRUE(p.basic_up_front);

  Connect no_port;
  // An environment proxy without a port leaves a port text that is not a number, so Configure
  // throws ConversionError.
  no_port.t.env.Set("http_proxy", "http://proxy.example");
  EXPECT_THROW(no_port.Configure(), ConversionError);
}

}  // namespace
}  // namespace tessary
