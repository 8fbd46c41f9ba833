#include "app/session_driver.h"

#include <gtest/gtest.h>

#include "app/form1.h"
#include "app/handover.h"
#include "app/url_decode.h"
#include "base/exit.h"
#include "core/agent.h"
#include "platform/configuration_form.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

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
  EXPECT_EQ(run.Go(), kExitOk);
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
    EXPECT_EQ(run.Go(), kExitOk) << c.path;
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
  EXPECT_EQ(RunAgent(*long_path.agent), kExitOk);
  EXPECT_TRUE(long_path.processes.started.empty());
  EXPECT_EQ(long_path.agent->session.strFilename, "f.doc");

  DriverRun missing(Edit("edit", "/p/", "f.doc"),
                    {{"alterexename", "other"}, {"alterexe", "/nonexistent/x"}});
  missing.Go();
  EXPECT_TRUE(missing.t.processes.started.empty());
  EXPECT_EQ(missing.s().strFilename, "f.doc");

  DriverRun again(Edit("edit", "/p/", "f.doc"), {{"alterexename", "other"}, {"alterexe", "/bin/sh"}});
  again.t.env.Set(kHandedOverVariable, "1");
  again.Go();
  EXPECT_TRUE(again.t.processes.started.empty());
  EXPECT_EQ(again.s().strFilename, "f.doc");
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
