// The real tessary-agent binary against the real reference gateway on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/text.h"
#include "gateway_process.h"
#include "support/agent_process.h"
#include "support/lookalike_server.h"

namespace tessary {
namespace {

using gateway_testing::Fault;
using gateway_testing::GatewayOptions;
using gateway_testing::GatewayProcess;
using testing::AgentSandbox;
using testing::LookalikeServer;

// A gateway that takes every session key, as the load test sends none.
GatewayOptions AnyKey() {
  // Clearing the sessions lets any key through, and with https off the gateway answers only plain
  // HTTP on HttpServer().
  GatewayOptions options;
  options.sessions.clear();
  options.https = false;
  return options;
}

// Counts only the listings the gateway answered with 200; each comparison adds as 0 or 1.
int CountListings(GatewayProcess& gateway) {
  int n = 0;
  for (const auto& entry : gateway.Journal()) n += entry.command == "tessary_dir" && entry.status == 200;
  return n;
}

// The number after "loadtest" is how many listings the agent sends. Each is announced with its
// index out of the total, and the closing message counts successes and failures.
TEST(AgentLoadTest, SendsTheListingsAndReports) {
  GatewayProcess gateway(AnyKey());
  AgentSandbox agent;
  auto result = agent.Run({"x", "428600", "loadtest3", gateway.HttpServer()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("[status] Testing (1/3)\n"), std::string::npos);
  EXPECT_NE(result.output.find("[status] Testing (3/3)\n"), std::string::npos);
  EXPECT_NE(result.output.find("[message] Testresults\n\nSuccessfull requests: 3\nFailed requests: 0\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(CountListings(gateway), 3);
  for (const auto& entry : gateway.Journal()) {
    if (entry.command != "tessary_dir") continue;
    // Every listing is posted as a form with empty sessionkey, path and file fields, which
    // AnyKey's gateway accepts.
    EXPECT_EQ(entry.body, "sessionkey=&command=tessary_dir&path=&file=");
  }
  const std::string log = agent.DebugLog();
  // The debug log must show the plain-http gate URL together with the before and after markers of
  // the POST.
  EXPECT_NE(log.find("N_GetPage http://" + gateway.HttpServer() + "/vekto/gate.php"), std::string::npos);
  EXPECT_NE(log.find("N_GetPage BEFORE POST (0) http://" + gateway.HttpServer() + "/vekto/gate.php"),
            std::string::npos);
  EXPECT_NE(log.find("N_GetPage AFTER POST (0) http://" + gateway.HttpServer() + "/vekto/gate.php"),
            std::string::npos);
  EXPECT_NE(log.find("Debug: Testresults"), std::string::npos);
}

TEST(AgentLoadTest, EmptyRepliesCountAsFailedAndZeroSendsNothing) {
  GatewayProcess gateway(AnyKey());
  // The first two listings get empty replies. Of the five requests, the agent counts those two as
  // failed and the other three as succeeded, and still exits with 0.
  gateway.InjectFault(Fault::Empty("tessary_dir").Times(2));
  AgentSandbox agent;
  // Dutch makes the closing message appear in its Dutch wording.
  agent.SetSetting("Language", "nl");
  auto result = agent.Run({"x", "428600", "loadtest5", gateway.HttpServer()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Testresultaten:\n\nSuccesvolle verzoeken: 3\nMislukte verzoeken: 2\n"),
            std::string::npos)
      << result.output;

  // Cleared so that the zero-count run is measured on its own; the gateway stays up for both runs.
  gateway.ClearJournal();
  auto zero = agent.Run({"x", "428600", "loadtest0", gateway.HttpServer()});
  EXPECT_EQ(zero.exit_code, 0);
  EXPECT_NE(zero.output.find("Succesvolle verzoeken: 0\nMislukte verzoeken: 0"), std::string::npos);
  EXPECT_EQ(CountListings(gateway), 0);
}

// The suffix is read as a signed integer: "-1" sends nothing and "+2" sends two. Zeros up to a
// 256-character command still read as 0, while one more character or a trailing letter ends the
// run with exit code 2 and the converter's message.
TEST(AgentLoadTest, TheCountIsTheNumberAfterTheWord) {
  GatewayProcess gateway(AnyKey());
  AgentSandbox agent;
  struct Case {
    std::string command;
    int exit_code;
    int listings;
    std::string shown;
  } cases[] = {
      {"loadtest-1", 0, 0, "Successfull requests: 0\nFailed requests: 0"},
      {"loadtest+2", 0, 2, "Successfull requests: 2\nFailed requests: 0"},
      {"loadtest" + std::string(248, '0'), 0, 0, "Successfull requests: 0\nFailed requests: 0"},  // 256
      {"loadtest" + std::string(249, '0'), 2, 0, "Range check error"},                            // 257
      {"loadtest1x", 2, 0, "'1x' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    // The gateway is shared by all cases, so each case clears the journal and counts only its own
    // listings.
    gateway.ClearJournal();
    auto result = agent.Run({"x", "428600", c.command, gateway.HttpServer()});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.command << result.output;
    EXPECT_EQ(CountListings(gateway), c.listings) << c.command;
    EXPECT_NE(result.output.find(c.shown), std::string::npos) << c.command << result.output;
  }
}

// A bare "loadtest" sends 1000 listings. A failing run reports only the last 2000 characters of
// output, to keep the message short.
TEST(AgentLoadTest, WithoutANumberSendsAThousand) {
  GatewayProcess gateway(AnyKey());
  AgentSandbox agent;
  auto result = agent.Run({"x", "428600", "loadtest", gateway.HttpServer()});
  EXPECT_EQ(result.exit_code, 0) << result.output.substr(
      result.output.size() > 2000 ? result.output.size() - 2000 : 0);
  EXPECT_NE(result.output.find("Successfull requests: 1000\nFailed requests: 0"), std::string::npos);
  EXPECT_EQ(CountListings(gateway), 1000);
}

TEST(AgentLoadTest, BadSuffixAndUnreachableServerEndWithTheirMessages) {
  AgentSandbox agent;
  // A bad suffix ends with exit code 2, set apart from the exit code 1 of a connection that fails.
  auto bad = agent.Run({"x", "428600", "loadtestx", "127.0.0.1:9"});
  EXPECT_EQ(bad.exit_code, 2) << bad.output;
  EXPECT_NE(bad.output.find("[error] "), std::string::npos);

  // Nothing listens on the discard port of loopback: every attempt fails, then the fatal message.
  auto unreachable = agent.Run({"x", "428600", "loadtest1", "127.0.0.1:9"});
  EXPECT_EQ(unreachable.exit_code, 1) << unreachable.output;
  EXPECT_NE(unreachable.output.find("Failed to connect to server (Error #2)"), std::string::npos);
  // The fifth retry of the gate URL must appear in the log before the fatal message.
  EXPECT_NE(agent.DebugLog().find("N_GetPage RETRY (5) http://127.0.0.1:9/vekto/gate.php"),
            std::string::npos);
}

// One argument whose fields are separated by %20, as the web page passes them. The session key
// must show as ***** in the log and appear neither there nor in the output.
TEST(AgentCommandLine, DocumentCommandKeepsTheKeyMaskedToItsEnd) {
  AgentSandbox agent;
  agent.SetSetting("DebugExtended", "yes");
  // The single-parameter form of the web page.
  auto result =
      agent.Run({"x%20428600%20edit%20dms.example%20k3y-s3cr3t%20cat%20false%20%5Cprojects%5C%20"
                 "a*b.doc%20true%20end%20ignored"});
  // No such server: the reservation is asked for, in vain, and the run ends with its message.
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("(Error #2)"), std::string::npos) << result.output;
  const std::string log = agent.DebugLog();
  // The log shows the decoded fields: %5C becomes a backslash, and the asterisk in the file name
  // becomes a space.
  EXPECT_NE(log.find("Debug: Command line: strCommand=edit strServer=dms.example strSessionkey=***** "
                     "strExecutable=cat strIncludeSubs=false strPath=\\projects\\ strFilename=a b.doc"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("N_GetPage RETRY (5) http://dms.example/vekto/gate.php"), std::string::npos) << log;
  EXPECT_EQ(log.find("k3y-s3cr3t"), std::string::npos);
  EXPECT_EQ(result.output.find("k3y-s3cr3t"), std::string::npos);
}

// init=yes opens the configuration dialog, and TESSARY_ANSWERS answers it, so OK is given here
// without a display.
TEST(AgentConfiguration, HeadlessDialogListsTheSettingsAndSavesOnOk) {
  AgentSandbox agent;
  agent.SetSetting("init", "yes");
  agent.SetSetting("ProxyPassword", "pr0xy-s3cret");
  agent.SetSetting("Server", "dms.example");
  agent.SetEnv("TESSARY_ANSWERS", "ok");
  auto result = agent.Run({});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("[configuration] Configuration [Tessary TA "), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("[configuration] Server: dms.example\n"), std::string::npos) << result.output;
  // The proxy password is printed masked, and its text appears nowhere in the output.
  EXPECT_NE(result.output.find("[configuration] Password: *****\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("pr0xy-s3cret"), std::string::npos);
  // OK wrote every setting of the dialog; no desktop keyring here, so the file keeps the password.
  const std::string ini = testing::ReadFileBytes(agent.dir() / "config/tessary/registry.ini");
  EXPECT_NE(ini.find("suppresspopup=no\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ProxyPassword=pr0xy-s3cret\n"), std::string::npos) << ini;

  // The second run gets no answer, which counts as Cancel, and afterwards the file holds no
  // suppresspopup line.
  agent.SetEnv("TESSARY_ANSWERS", "");
  agent.SetSetting("Server", "other.example");
  result = agent.Run({"x"});  // no server build: the dialog again; no answer is Cancel
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("[answer] cancel"), std::string::npos) << result.output;
  EXPECT_EQ(testing::ReadFileBytes(agent.dir() / "config/tessary/registry.ini").find("suppresspopup"),
            std::string::npos);
}

TEST(AgentConfiguration, ADisplayNobodyAnswersOnGivesTheHeadlessDialog) {
  AgentSandbox agent;
  agent.SetSetting("init", "yes");
  // With TESSARY_UI empty, the agent tries the display; an unreachable one falls back to the
  // headless dialog and says so in the output.
  agent.SetEnv("TESSARY_UI", "");
  agent.SetEnv("DISPLAY", ":7391");  // no X server listens there
  agent.SetEnv("TESSARY_ANSWERS", "ok");
  const auto result = agent.Run({});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("the display :7391 cannot be reached; running headless"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("[configuration] Configuration [Tessary TA "), std::string::npos)
      << result.output;
}

// Any web page can write a tessary: link, so such a run asks before it talks to a server the user
// has not trusted, and reads scripts only from the working folder.
TEST(AgentLink, AServerNotYetTrustedIsAskedForOnceAndACancelSendsNothing) {
  GatewayProcess gateway(AnyKey());
  AgentSandbox agent;
  // A tessary: link with %20-separated fields that asks for two listings from the gateway.
  const std::string link = "tessary:%20428600%20loadtest2%20" + gateway.HttpServer() + "%20end";

  auto result = agent.Run({link});  // no answer: Cancel
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("A web page asks to work with the server " + gateway.HttpServer()),
            std::string::npos)
      << result.output;
  EXPECT_EQ(CountListings(gateway), 0);

  agent.SetEnv("TESSARY_ANSWERS", "ok");
  // OK lets the run go ahead and records the server under TrustedServers in the settings file.
  result = agent.Run({link});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(CountListings(gateway), 2);
  EXPECT_NE(agent.SettingsFile().find("TrustedServers=" + gateway.HttpServer() + "\n"), std::string::npos)
      << agent.SettingsFile();

  // Reuses the learned settings file, so the third run finds the server trusted. The journal is
  // never cleared, so the count grows from 2 to 4.
  agent.UseSettingsFile(agent.SettingsFile());
  agent.SetEnv("TESSARY_ANSWERS", "");  // trusted now: no question, and the same holds for the command line
  result = agent.Run({link});
  EXPECT_EQ(result.output.find("A web page asks"), std::string::npos) << result.output;
  EXPECT_EQ(CountListings(gateway), 4);
}

TEST(AgentLink, ALocalScriptOutsideTheWorkingFolderIsRefused) {
  AgentSandbox agent;
  const std::string outside = agent.dir() / "Downloads-script.txt";
  // A script, placed outside the working folder, that would create the file "ran" in the sandbox.
  testing::WriteFileBytes(outside, "*1_command*dos*1line*touch " + std::string(agent.dir() / "ran") + "*");
  auto result = agent.Run({"tessary:%20428600%20localadvanced%20" + outside + "%20end"});
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("A link from a web page may only start scripts from the working folder"),
            std::string::npos)
      << result.output;
  // The link is refused before any command runs, so the marker file must not exist.
  EXPECT_FALSE(std::filesystem::exists(agent.dir() / "ran"));

  // The same file started from the command line (not a link) is the user's own choice.
  result = agent.Run({"x", "428600", "localadvanced", outside});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(std::filesystem::exists(agent.dir() / "ran")) << result.output << agent.DebugLog();
}

TEST(AgentTls, AServerThatCannotBeVerifiedGetsNothingInClearText) {
  const gateway_testing::TestCertificates certs = gateway_testing::MakeTestCertificates();
  // An authority the agent does not know; then a known one whose certificate names another host.
  for (const bool trusted_authority : {false, true}) {
    LookalikeServer server(trusted_authority ? "127.0.0.2" : "127.0.0.1", certs.server_cert_pem,
                           certs.server_key_pem);
    AgentSandbox agent;
    if (trusted_authority) {
      testing::WriteFileBytes(agent.dir() / "ca.pem", certs.ca_pem);
      agent.SetSetting("TlsCaFile", agent.dir() / "ca.pem");
    }
    // Extended logging, so that a fallback to TLSv1_1 would show in the debug log.
    agent.SetSetting("DebugExtended", "yes");
    // Each server is tried first with nothing learned, then with usessl=yes stored for its
    // address. Either way the run must fail with the trust message, send no plain request, learn
    // no usessl=no and never try TLSv1_1.
    for (const std::string learned : {"", "yes"}) {
      if (!learned.empty()) agent.SetDomainSetting(server.Address(), "usessl", learned);
      auto result = agent.Run({"x", "428600", "loadtest1", server.Address()});
      const std::string what = server.Address() + " usessl=" + learned;
      EXPECT_EQ(result.exit_code, 1) << what << result.output;
      EXPECT_NE(result.output.find("The server " + server.Address() + " could not be trusted"),
                std::string::npos)
          << what << result.output;
      EXPECT_NE(result.output.find("TlsCaFile setting"), std::string::npos) << what;
      EXPECT_EQ(server.plain_requests(), 0) << what;
      EXPECT_EQ(agent.SettingsFile().find("usessl=no"), std::string::npos) << what;
      EXPECT_EQ(agent.DebugLog().find("Trying TLSv1_1"), std::string::npos) << what;
    }
    // Two runs per server, so one handshake each.
    EXPECT_EQ(server.tls_handshakes(), 2);
  }
}

TEST(AgentTls, AServerLearnedAsTlsIsNeverAskedOverPlainHttp) {
  // The gateway speaks only plain HTTP on this port: a server that once answered over TLS there
  // is not asked in clear text, whoever listens now.
  GatewayProcess gateway(AnyKey());
  AgentSandbox agent;
  // usessl=yes for a plain-HTTP server: the agent fails with Error #2, sends no listing and keeps
  // the setting.
  agent.SetDomainSetting(gateway.HttpServer(), "usessl", "yes");
  auto result = agent.Run({"x", "428600", "loadtest1", gateway.HttpServer()});
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("Failed to connect to server (Error #2)"), std::string::npos);
  EXPECT_EQ(CountListings(gateway), 0);
  EXPECT_NE(agent.SettingsFile().find("usessl=yes"), std::string::npos);
}

// What the agent learns in a run that talks to a server: the transport, written to the settings file.
struct SettingsRun {
  // Each test gets a fresh gateway and sandbox. Run asks for one listing, after which the settings
  // file is expected to hold usessl=no for the gateway.
  GatewayProcess gateway{AnyKey()};
  AgentSandbox agent;
  testing::AgentResult Run() { return agent.Run({"x", "428600", "loadtest1", gateway.HttpServer()}); }
};

TEST(AgentSettings, AByteOrderMarkHidesNoSection) {
  SettingsRun run;
  // The language "uk" still gives English results, as the check for "Testresults" below expects.
  run.agent.SetSetting("Language", "uk");
  // An administrator's file saved on Windows: the mark, then the section with the language.
  run.agent.UseSettingsFile("\xEF\xBB\xBF" + ReplaceAll(run.agent.SettingsText(), "\n", "\r\n"));
  auto result = run.Run();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Testresults"), std::string::npos) << result.output;
  // The rewritten file keeps the mark and the section header at its very start, and new keys get
  // CRLF line ends.
  EXPECT_EQ(run.agent.SettingsFile().rfind("\xEF\xBB\xBF[Software\\Tessary\\Settings]\r\n", 0), 0u);
  EXPECT_NE(run.agent.SettingsFile().find("usessl=no\r\n"), std::string::npos);
}

TEST(AgentSettings, TheTemporaryFileOfAWriteFollowsNoLink) {
  SettingsRun run;
  const std::string planted = run.agent.dir() / "planted.ini";
  run.agent.UseSettingsFile(run.agent.SettingsText());
  // A symbolic link planted at the temporary path; the write must neither follow it nor create
  // planted.ini.
  std::filesystem::create_symlink(planted, run.agent.SettingsPath() + ".tmp");
  auto result = run.Run();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_FALSE(std::filesystem::exists(planted));
  EXPECT_NE(run.agent.SettingsFile().find("usessl=no"), std::string::npos);
  // The settings file ends up readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(run.agent.SettingsPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(AgentSettings, ASettingsFileThatCannotBeReadIsNeverWrittenOver) {
  SettingsRun run;
  // The machine's settings stand in while the user's cannot be read: the log goes where they say.
  testing::WriteFileBytes(run.agent.dir() / "machine/tessary/registry.ini",
                          "[Software\\Tessary\\Settings]\nDebuglog=" + (run.agent.dir() / "logs/debug.log") +
                              "\nLanguage=uk\nForceIpType=4\n");
  run.agent.SetSetting("Caching", "no");
  const std::string before = run.agent.SettingsText();
  run.agent.UseSettingsFile(before);
  ::chmod(run.agent.SettingsPath().c_str(), 0);
  // Mode 0 and an unprivileged run make the user's settings unreadable, so the machine's settings
  // are used instead.
  auto result = run.agent.RunUnprivileged({"x", "428600", "loadtest1", run.gateway.HttpServer()});
  EXPECT_EQ(result.exit_code, 0) << result.output;  // the run goes on with what it can read
  EXPECT_NE(result.output.find("Successfull requests: 1"), std::string::npos) << result.output;
  // The file must stay byte for byte as it was, while the log records that writing usessl failed.
  EXPECT_EQ(run.agent.SettingsFile(), before);  // the test reads it as root or as its owner
  EXPECT_NE(run.agent.DebugLog().find("WriteSetting failed: usessl of " + run.gateway.HttpServer()),
            std::string::npos)
      << run.agent.DebugLog();
}

}  // namespace
}  // namespace tessary
