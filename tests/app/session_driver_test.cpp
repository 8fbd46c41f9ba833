#include "app/session_driver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/form1.h"
#include "app/handover.h"
#include "app/self_update.h"
#include "app/url_decode.h"
#include "base/exit.h"
#include "core/agent.h"
#include "gateway/fake_http.h"
#include "platform/configuration_form.h"
#include "settings/settings.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::FakeAnswer;
using testing::FakeExchange;
using testing::FakeHttp;
using testing::ReadLines;
using testing::TestAgent;

const std::string kProgram = "/opt/tessary/tessary-agent";

// Runs the whole start-up (timer included) for a command line; the agent stays for inspection.
struct DriverRun {
  explicit DriverRun(std::vector<std::string> parameters,
                     const std::map<std::string, std::string>& settings = {})
      : t(With(std::move(parameters))) {
    t.SetUser("Debuglog", t.dir / "debug.log");
    for (const auto& [name, value] : settings) t.SetUser(name, value);
    // A document command ends at its first request, after its command line.
    t.agent->gateway.SetClientFactory(http.Factory());
  }
  static std::vector<std::string> With(std::vector<std::string> parameters) {
    parameters.insert(parameters.begin(), kProgram);
    return parameters;
  }
  int Go() { return RunAgent(*t.agent); }
  SessionState& s() { return t.agent->session; }
  std::string LogText() {
    std::string all;
    for (const auto& line : ReadLines(t.dir / "debug.log")) all += line + "\n";
    return all;
  }
  TestAgent t;
  FakeHttp http = FakeHttp::NoServer();
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::vector<std::string> Edit(const std::string& command, const std::string& path, const std::string& file,
                              const std::string& npw = "") {
  return {"x", "428600", command, "dms:8080", "k3y-s3cret", "word", "false", path, file, "true", npw};
}

TEST(SessionDriver, NoParametersOrNoBuildMeanConfigurationMode) {
  for (const auto& parameters : std::vector<std::vector<std::string>>{{}, {"x", "", "edit", "dms"}}) {
    DriverRun run(parameters, {{"init", "yes"}, {"Server", "dms.example"}});
    std::string shown_server;
    run.t.ui.on_configuration = [&](ConfigurationForm& form) {
      shown_server = form.controls().Server;
      EXPECT_EQ(run.t.ui.window_left, kOffScreenLeft);  // the progress window stays out of sight
      EXPECT_TRUE(run.t.ui.window_visible);
      EXPECT_FALSE(run.t.ui.quit);
      form.Button2Click();
    };
    EXPECT_EQ(run.Go(), kExitOk);
    EXPECT_EQ(run.t.ui.configurations_shown, 1);
    EXPECT_EQ(shown_server, "dms.example");
    EXPECT_EQ(run.t.ui.window_left, kOffScreenLeft);
  }
}

TEST(SessionDriver, DocumentCommandFillsTheSession) {
  DriverRun run(Edit("edit", "/projects/alpha/", "a*b.doc", "npw"));
  EXPECT_EQ(run.Go(), kExitFatal);  // the reservation finds no server
  EXPECT_EQ(run.s().ServerBuild, 428600);
  EXPECT_EQ(run.s().strServer, "dms:8080");
  EXPECT_EQ(run.s().strSessionkey, "k3y-s3cret");
  EXPECT_EQ(run.s().strExecutable, "word");
  EXPECT_EQ(run.s().strPath, "\\projects\\alpha\\");
  EXPECT_EQ(run.s().strFilename, "a b.doc");
  EXPECT_EQ(run.s().strCompress, "true");
  EXPECT_TRUE(run.s().NoProcessWait);
  EXPECT_EQ(run.s().ProgressPhase, 1);
  EXPECT_TRUE(run.t.ui.bar_visible);
  EXPECT_EQ(run.t.ui.window_left, kOnScreenLeft);
  const std::string log = run.LogText();
  EXPECT_NE(
      log.find("Debug: Command line: strCommand=edit strServer=dms:8080 strSessionkey=***** "
               "strExecutable=word strIncludeSubs=false strPath=\\projects\\alpha\\ strFilename=a b.doc\n"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("k3y-s3cret"), std::string::npos);
}

TEST(SessionDriver, DecodingRules) {
  struct Case {
    std::string command, path, file, want_path, want_file, want_local;
  };
  const std::vector<Case> cases = {
      // A leading "%" decodes the whole path; an encoded slash stays a slash.
      {"edit", "%5Cprojects/x%26y%2F", "a%20b.doc", "\\projects\\x&y/", "a%20b.doc", ""},
      // "%" later in the path is left alone.
      {"view", "/pro%20jects/", "f.doc", "\\pro%20jects\\", "f.doc", ""},
      // An encoded double bar splits after decoding; the file name is decoded too.
      // The slash replacement comes before decoding, so encoded slashes stay slashes.
      {"view_local", "%5Cdms%5C%7C%7C%2Fhome%2Fu%2F", "r%C3%A9sum%C3%A9.doc", "\\dms\\",
       "r\xC3\xA9sum\xC3\xA9.doc", "/home/u/"},
      {"edit_local", "/a/||/home/u/", "x+y.doc", "\\a\\", "x y.doc", "\\home\\u\\"},
      // "~" is an ordinary character: an application's lock file, a folder named so.
      {"edit", "/~projects/", "~$report.docx", "\\~projects\\", "~$report.docx", ""},
      // The limits of the split count characters: 130 of two bytes each fit.
      {"view_local", Repeat("%C3%A9", 130) + "%7C%7C%2Fhome%2Fu%2F", "f.doc", Repeat("\xC3\xA9", 130),
       "f.doc", "/home/u/"},
  };
  for (const auto& c : cases) {
    DriverRun run(Edit(c.command, c.path, c.file));
    EXPECT_NE(run.Go(), kExitOk) << c.path;  // no server, or no such local file
    EXPECT_EQ(run.s().strPath, c.want_path) << c.path;
    EXPECT_EQ(run.s().strFilename, c.want_file) << c.path;
    EXPECT_EQ(run.s().strLocalPath, c.want_local) << c.path;
    EXPECT_FALSE(run.s().NoProcessWait);
  }
}

TEST(SessionDriver, FirstStageErrorsStopTheSession) {
  const std::vector<std::vector<std::string>> bad = {
      {"x", "42a", "edit", "dms", "k"},                                    // non-numeric build
      Edit("edit_local", "/a/without-bar/", "f.doc"),                      // no double bar
      Edit("edit_local", "/" + std::string(260, 'a') + "||/h/", "f.doc"),  // past the limits
      Edit("edit", "%5Cx%2", "f.doc"),                                     // cut-off escape
      Edit("edit", "/projects/../../etc/", "passwd"),                      // leaves the working folder
      Edit("view", "/projects/", ".."),
  };
  for (const auto& parameters : bad) {
    DriverRun run(parameters);
    EXPECT_EQ(run.Go(), kExitSessionError) << parameters[7 < parameters.size() ? 7 : 1];
    EXPECT_EQ(run.t.ui.errors.size(), 1u);
  }
}

TEST(SessionDriver, NpwOnlyInLowerCase) {
  DriverRun run(Edit("view", "/p/", "f.doc", "NPW"));
  run.Go();
  EXPECT_FALSE(run.s().NoProcessWait);
}

TEST(HandOver, StartsTheInstalledProgramWithTheRawParameters) {
  DriverRun run(Edit("edit", "/p/", "my file.doc"), {{"alterexename", "tessary-agent-2"}});
  testing::WriteFileBytes(run.t.dir / "bin/tessary-agent-2", "#!/bin/sh\n");
  run.t.SetUser("alterexe", run.t.dir / "bin/tessary-agent-2");
  EXPECT_EQ(run.Go(), kExitOk);
  ASSERT_EQ(run.t.processes.started.size(), 1u);
  const auto& started = run.t.processes.started[0];
  EXPECT_EQ(started.program, run.t.dir / "bin/tessary-agent-2");
  EXPECT_EQ(started.args, Edit("edit", "/p/", "my file.doc"));  // one argument each, blanks kept
  EXPECT_EQ(started.extra_env, std::vector<std::string>{std::string(kHandedOverVariable) + "=1"});
  EXPECT_TRUE(run.s().strPath.empty());  // this process stopped before the dispatch
  EXPECT_NE(run.LogText().find("Switching to new (already present) version at " +
                               (run.t.dir / "bin/tessary-agent-2")),
            std::string::npos);
}

TEST(HandOver, NoSwitchForTheSameNameTheMissingFileOrASecondTime) {
  DriverRun same(Edit("edit", "/p/", "f.doc"), {{"alterexename", "TESSARY-Agent"}, {"alterexe", "/bin/sh"}});
  same.Go();
  EXPECT_TRUE(same.t.processes.started.empty());
  EXPECT_EQ(same.s().strFilename, "f.doc");

  // The name search counts characters: a path of 215 characters in 415 bytes still has its name.
  const std::string program = "/" + Repeat("\xC3\xA9", 200) + "/tessary-agent";
  TestAgent long_path({program, "x", "428600", "edit", "dms", "k3y", "word", "false", "/p/", "f.doc"});
  long_path.SetUser("alterexename", "tessary-agent");
  long_path.SetUser("alterexe", "/bin/sh");
  auto no_server = FakeHttp::NoServer();
  long_path.agent->gateway.SetClientFactory(no_server.Factory());
  EXPECT_EQ(RunAgent(*long_path.agent), kExitFatal);
  EXPECT_TRUE(long_path.processes.started.empty());
  EXPECT_EQ(long_path.agent->session.strFilename, "f.doc");

  DriverRun again(Edit("edit", "/p/", "f.doc"), {{"alterexename", "other"}, {"alterexe", "/bin/sh"}});
  again.t.env.Set(kHandedOverVariable, "1");
  again.Go();
  EXPECT_TRUE(again.t.processes.started.empty());
  EXPECT_EQ(again.s().strFilename, "f.doc");
}

// A newer program named in the settings but not present: the server's program file is fetched.
struct UpgradeRun : DriverRun {
  explicit UpgradeRun(std::vector<std::string> parameters = Edit("edit", "/p/", "f.doc"))
      : DriverRun(std::move(parameters),
                  {{"alterexename", "tessary-agent-2"}, {"DebugExtended", "yes"}, {"ForceIpType", "4"}}) {}
  // Answers "upgrade" with `program` over the transports given; every other request fails.
  void Serve(const std::string& program, bool over_tls, bool over_http) {
    http.answer = [=](const FakeExchange& e) {
      const bool tls = e.request.url.rfind("https:", 0) == 0;
      if (e.request.body == "command=upgrade" && (tls ? over_tls : over_http))
        return FakeAnswer::Reply(program);
      return FakeAnswer::Fail("refused");
    };
  }
  std::vector<std::string> Upgrades() {
    std::vector<std::string> urls;
    for (const auto& e : http.exchanges) {
      if (e.request.body == "command=upgrade") urls.push_back(e.request.url);
    }
    return urls;
  }
};

TEST(SelfUpdate, AProgramOverTlsIsStoredPrivatelyRecordedAndStartedWithBuild123) {
  UpgradeRun run({"tessary:", "428600", "edit", "dms:8080", "k3y-s3cret", "word", "", "/p/", "my file.doc"});
  const std::string program = std::string(
                                  "\x7f"
                                  "ELF") +
                              std::string(100, '\0');
  run.Serve(program, true, false);
  run.t.SetUser("Server", "dms:8080");  // a link to the configured server is followed
  EXPECT_EQ(run.Go(), kExitOk);
  EXPECT_EQ(run.Upgrades(), std::vector<std::string>{"https://dms:8080/vekto/gate.php"});

  const std::string name = run.t.user.Read(kSettingsKey, "alterexename").value_or("");
  const std::string path = run.t.user.Read(kSettingsKey, "alterexe").value_or("");
  EXPECT_TRUE(name.starts_with("tmp") && name.ends_with(".exe")) << name;
  EXPECT_EQ(path, run.t.dir / "data/tessary/" + name);
  EXPECT_EQ(testing::ReadFileBytes(path), program);
  EXPECT_EQ(run.t.processes.private_programs, std::vector<std::string>{path});
  ASSERT_EQ(run.t.processes.started.size(), 1u);
  EXPECT_EQ(run.t.processes.started[0].program, path);
  // An empty slot keeps its place; the rest of the line goes on as it came.
  EXPECT_EQ(run.t.processes.started[0].args,
            (std::vector<std::string>{"tessary:", "123", "edit", "dms:8080", "k3y-s3cret", "word", "", "/p/",
                                      "my file.doc"}));
  EXPECT_EQ(run.t.processes.started[0].extra_env,
            std::vector<std::string>{std::string(kHandedOverVariable) + "=1"});
  EXPECT_TRUE(run.s().strPath.empty());  // this program stopped before the dispatch
  const std::string log = run.LogText();
  EXPECT_NE(log.find("Downloading new version"), std::string::npos);
  EXPECT_NE(log.find("Switching to new (just downloaded) version at " + path), std::string::npos);
  EXPECT_NE(log.find("UpgradeAndExecute Ended"), std::string::npos);
  EXPECT_EQ(log.find("k3y-s3cret"), std::string::npos);
}

TEST(SelfUpdate, ARefusedProgramIsToldAndTheRunGoesOnWithThisOne) {
  struct Case {
    std::string what;
    std::string program;
    bool over_tls;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain HTTP",
       std::string("\x7f"
                   "ELF") +
           std::string(100, '\0'),
       false, "it did not come over a secure connection (HTTPS)"},
      {"a script", "#!/bin/sh\nrm -rf ~\n", true, "it is not a program for this computer"},
      {"nothing", "", true, "it is not a program for this computer"},
  };
  for (const Case& c : cases) {
    UpgradeRun run;
    run.t.SetUser("Language", "uk");
    run.Serve(c.program, c.over_tls, true);
    EXPECT_EQ(run.Go(), kExitFatal) << c.what;  // the run went on: the reservation finds no server
    ASSERT_FALSE(run.Upgrades().empty()) << c.what;
    EXPECT_EQ(run.Upgrades().back().starts_with("https:"), c.over_tls) << c.what;
    ASSERT_EQ(run.t.ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(run.t.ui.messages[0],
              "The new version of the agent was refused: " + c.shown + ". This version carries on.");
    EXPECT_TRUE(run.t.processes.started.empty()) << c.what;
    EXPECT_TRUE(run.t.processes.private_programs.empty()) << c.what;
    EXPECT_EQ(run.t.user.Read(kSettingsKey, "alterexename").value_or(""), "tessary-agent-2") << c.what;
    EXPECT_FALSE(run.t.user.Read(kSettingsKey, "alterexe").has_value()) << c.what;
    EXPECT_EQ(run.s().strFilename, "f.doc") << c.what;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(run.t.dir / "data/tessary", ec)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("tmp")) << c.what << entry.path();
    }
  }
}

TEST(SelfUpdate, FileNamesFromTheTimeOfDay) {
  struct Case {
    int hour, minute, second, millisecond;
    std::string digits;
  };
  const std::vector<Case> cases = {
      {10, 17, 36, 789, "89802"},  // .42889802
      {1, 0, 0, 0, "66667"},       // .04166667
      {23, 59, 59, 999, "99999"},  // .99999999
      {0, 0, 0, 0, ""},            // no decimals at all
      {12, 0, 0, 0, ""},           // .5
      {0, 0, 8, 640, "1"},         // .0001: trailing zeros dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeOfDayDigits(c.hour, c.minute, c.second, c.millisecond, '.'), c.digits) << c.hour;
    EXPECT_EQ(TimeOfDayDigits(c.hour, c.minute, c.second, c.millisecond, ','), c.digits) << c.hour;
  }

  TestAgent t;
  Agent& a = *t.agent;
  EXPECT_EQ(AddBS(a, "C:\\work"), "C:\\work\\");
  EXPECT_EQ(AddBS(a, "C:\\work\\"), "C:\\work\\");
  EXPECT_EQ(AddBS(a, ""), "\\");
  t.clock.set_local({2026, 3, 4, 10, 17, 36, 789});
  EXPECT_EQ(UniqueFileName(a, t.dir.path(), "exe"), "tmp89802.exe");
  EXPECT_EQ(UniqueFileName(a, t.dir.path(), " exe "), "tmp89802.exe");
  // A name that is taken: the clock is read again until the name is free.
  testing::WriteFileBytes(t.dir / "tmp89802.exe", "taken");
  t.clock.on_sleep = [&](int64_t) { t.clock.set_local({2026, 3, 4, 1, 0, 0, 0}); };
  EXPECT_EQ(UniqueFileName(a, t.dir.path(), ".exe"), "tmp66667.exe");
}

TEST(SessionDriver, ALinkIsCheckedBeforeAnythingReachesItsServer) {
  // A page's link to a server nobody trusted, on a desktop whose newer program file is missing:
  // declined, nothing is asked of that server, not even a program file.
  const std::string edit =
      "tessary:%20428600%20edit%20evil.example%20KEY%20auto%20false%20%2Fp%2F%20a.odt%20true%20end";
  DriverRun declined({edit}, {{"alterexename", "tessary-agent-2"}, {"Language", "uk"}});
  EXPECT_EQ(declined.Go(), kExitOk);
  EXPECT_EQ(declined.t.ui.confirmations.size(), 1u);
  EXPECT_TRUE(declined.http.exchanges.empty());
  EXPECT_TRUE(declined.t.processes.started.empty());

  // A new document from a link would send local files that the page chose.
  DriverRun new_document(
      {"tessary:%20%20n-office%20%20%2Fhome%2Fu%2F.ssh%2Fid_rsa%20%2Fetc%2Fhosts%200%20end"},
      {{"Server", "dms.example.org"}, {"Language", "uk"}});
  EXPECT_EQ(new_document.Go(), kExitFatal);
  ASSERT_EQ(new_document.t.ui.errors.size(), 1u);
  EXPECT_NE(new_document.t.ui.errors[0].find("A link from a web page may not offer a new document"),
            std::string::npos);
  EXPECT_TRUE(new_document.http.exchanges.empty());
}

TEST(UrlDecode, EscapesAndErrors) {
  TestAgent t;
  Agent& a = *t.agent;
  EXPECT_EQ(UrlDecode(a, "a+b%41%2f"), "a bA/");
  EXPECT_EQ(UrlDecode(a, "%e9"), "\xC3\xA9");            // a lone Latin-1 byte becomes its character
  EXPECT_EQ(UrlDecode(a, "%C3%A9"), "\xC3\xA9");         // UTF-8 stays UTF-8
  EXPECT_EQ(UrlDecode(a, "%zz"), std::string(1, '\0'));  // not hexadecimal: code 0
  EXPECT_THROW(UrlDecode(a, "ab%4"), SessionError);
  EXPECT_THROW(UrlDecode(a, "%"), SessionError);
  EXPECT_EQ(HexToInt(a, "ffH"), 255);
  EXPECT_EQ(HexToInt(a, "1g"), 0);
  EXPECT_THROW(HexToInt(a, ""), SessionError);
}

}  // namespace
}  // namespace tessary
