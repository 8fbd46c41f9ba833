/*
 * Tests the launching layer: Windows-style command-line splitting and quoting, window-title
 * matching, and N_Execute, which starts a program without a shell and then waits on the process, a
 * matching window, the user's done request and a minimum time. Cases run on a test clock with
 * scripted processes and desktop windows, so each wait is checked by the milliseconds it advanced
 * and by lines in the debug log.
 */
#include "apps/process_launch.h"

#include <gtest/gtest.h>

#include "base/exit.h"
#include "core/agent.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using Args = std::vector<std::string>;
using testing::ExitOf;
using testing::ReadFileBytes;
using testing::TestAgent;

TEST(WindowsCommandLine, SplitsWindowsStyle) {
  struct Case {
    std::string line;
    Args args;
  };
  // Runs of spaces and tabs separate arguments, quotes group them, and a bare "" gives an empty
  // argument; shell characters stay literal text.
  const std::vector<Case> cases = {
      {"\"/opt/My App/app\" \"/w/a b.doc\"", {"/opt/My App/app", "/w/a b.doc"}},
      {"/usr/bin/app ", {"/usr/bin/app"}},  // empty parameters leave one trailing blank
      {"a  \t b", {"a", "b"}},
      {"\"\" x", {"", "x"}},
      {"a\\b c\\\\", {"a\\b", "c\\\\"}},       // backslashes are literal unless a quote follows
      {"\"a\\\"b\"", {"a\"b"}},                // \" is a quote
      {"\"a\\\\\" b", {"a\\", "b"}},           // \\" is a backslash, then the closing quote
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},  // "" inside quotes
      {"\"x$(touch /tmp/p)\"", {"x$(touch /tmp/p)"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(WindowsCommandLine, QuotedArgumentsComeBackUnchanged) {
  const Args hostile = {"/w/a b.doc", "it's \"quoted\".doc",  "$(rm -rf ~)`id`;|&>.doc",
                        "trailing\\", "\\\\server\\x",        "",
                        "tab\there",  "\xC3\xA9t\xC3\xA9.odt"};
  // Joining then splitting must give back every argument exactly, including empty ones, trailing
  // backslashes, leading double backslashes, tabs and UTF-8 bytes.
  EXPECT_EQ(SplitCommandLine(JoinArguments(hostile)), hostile);
  EXPECT_EQ(QuoteArgument("/w/a b.doc"), "\"/w/a b.doc\"");  // a plain path: just the quotes
}

TEST(WindowTitles, MatchingRule) {
  struct Case {
    std::string title, title1, title2;
    bool match;
  };
  // Both titles are looked for without case, and an empty one matches anything; only the first 99
  // characters count, so 95 x's plus .dwg (99) match, but 96 plus .dwg (100) loses the final g.
  const std::vector<Case> cases = {
      {"AutoVue Professional for Windows - [A.DWG]", "AutoVue Professional for Windows", ".dwg", true},
      {"AutoVue Professional for Windows - [a.pdf]", "AutoVue Professional for Windows", ".dwg", false},
      {"Drawing a.dwg", "", ".DWG", true},
      {"anything", "", "", true},
      {std::string(95, 'x') + ".dwg", "", ".dwg", true},   // within 99 characters
      {std::string(96, 'x') + ".dwg", "", ".dwg", false},  // cut after the 99th
      {"\xFF\xFE AutoVue \xC3", "autovue", "", true},      // invalid UTF-8 is only bytes
  };
  for (const auto& c : cases) EXPECT_EQ(WindowTitleMatches(c.title, c.title1, c.title2), c.match) << c.title;
}

struct Launch : ::testing::Test {
  Launch() {
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.SetUser("DebugExtended", "yes");
    agent().session.strFilename = "report.doc";
  }
  Agent& agent() { return *t.agent; }
  std::string LogText() { return ReadFileBytes(t.dir / "debug.log"); }
  bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }
  // Runs N_Execute and answers how long it took on the fake clock.
  int64_t Run(const std::string& title1 = "", const std::string& title2 = "") {
    // Measuring from the current clock lets Run be called several times in one test.
    const int64_t start = t.clock.now_ms();
    N_Execute(agent(), "/opt/office/app", "\"/w/report.doc\"", false, title1, title2);
    return t.clock.now_ms() - start;
  }
  TestAgent t;
};

TEST_F(Launch, StartsTheProgramWithItsArgumentsAndNoShell) {
  t.processes.run_ms = 0;
  // The unquoted executable is taken whole, space included, with only its doubled backslashes
  // collapsed; the parameter string is split Windows-style.
  N_Execute(agent(), "/opt/My\\\\Office/app x", "\"/w/a b.doc\" /r", false, "", "");
  ASSERT_EQ(t.processes.started.size(), 1u);
  EXPECT_EQ(t.processes.started[0].program, "/opt/My\\Office/app x");  // doubled backslashes made single
  EXPECT_EQ(t.processes.started[0].args, (Args{"/w/a b.doc", "/r"}));
  EXPECT_FALSE(t.processes.started[0].hidden);
  EXPECT_TRUE(Logged("Debug: N_Execute /opt/My\\Office/app x \"/w/a b.doc\" /r")) << LogText();

  // An executable that starts with a quote is taken as the caller quoted it.
  N_Execute(agent(), "\"/bin/app\" -x", "y", false, "", "");
  EXPECT_EQ(t.processes.started[1].program, "/bin/app");
  EXPECT_EQ(t.processes.started[1].args, (Args{"-x", "y"}));

  // RunThroughShell hands the command to /bin/sh -c unchanged and starts it hidden, unlike
  // N_Execute.
  RunThroughShell(agent(), "echo 'a b' > temp.txt", "", "");
  EXPECT_EQ(t.processes.started[2].program, "/bin/sh");
  EXPECT_EQ(t.processes.started[2].args, (Args{"-c", "echo 'a b' > temp.txt"}));
  EXPECT_TRUE(t.processes.started[2].hidden);
}

TEST_F(Launch, WaitsForTheProcessAndAtLeastTheMinimumTime) {
  t.processes.run_ms = 2000;
  EXPECT_EQ(Run() / 1000, 7);  // a short session is lengthened to the minimum
  t.processes.run_ms = 20000;
  const int64_t took = Run();
  EXPECT_GE(took, 20000);
  EXPECT_LT(took, 21200);  // checked every second and a pause
  EXPECT_TRUE(Logged("Before Try #1"));
  EXPECT_TRUE(Logged("After Try #1"));
}

TEST_F(Launch, MinimumTimeSetting) {
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"3", 3}, {"", 7}, {"0", 7}, {"abc", 7}, {"-5", 7}};
  for (const auto& [value, seconds] : cases) {
    TestAgent fresh;
    fresh.SetUser("secondstowaitforapplication", value);
    fresh.processes.run_ms = 0;
    N_Execute(*fresh.agent, "/bin/app", "", false, "", "");
    EXPECT_EQ(fresh.clock.now_ms() / 1000, seconds) << value;
  }
  t.SetUser("secondstowaitforapplication", "abc");
  t.processes.run_ms = 0;
  Run();
  // The bad value is logged as a conversion error, with the text shown as '0abc'.
  EXPECT_TRUE(Logged("#3 EConvertError error raised, with message : '0abc' is not a valid integer value"));
}

TEST(LaunchWaits, SkippedForDontwaitNpwAndLockFileOnlyExtensions) {
  struct Case {
    std::string name;
    bool npw;
    std::string list, filename, title1;
    bool waits;
  };
  // waits is true only where no skip applies; then the done request at 60 s ends the wait,
  // otherwise just the 7 s minimum passes. Extensions are matched with case against the
  // ;-separated list, and a name with no dot uses the whole name.
  const std::vector<Case> cases = {
      {"dontwait", false, "", "report.doc", kDontWait, false},
      {"npw", true, "", "report.doc", "", false},
      {"npw with titles", true, "", "report.doc", "AutoVue", false},
      {"listed extension", false, "docx;xlsx", "report.docx", "", false},
      {"listed extension, titles", false, "docx;xlsx", "report.docx", "AutoVue", false},
      {"compared with case", false, "docx;xlsx", "report.DOCX", "", true},
      {"empty list, empty name", false, "", "", "", false},  // ";;" occurs in ";;"
      {"empty list", false, "", "report.doc", "", true},
      {"no dot: the whole name", false, "README", "README", "", false},
  };
  for (const auto& c : cases) {
    TestAgent t;
    t.SetUser("ExtensionsLockFileOnly", c.list);
    t.agent->session.NoProcessWait = c.npw;
    t.agent->session.strFilename = c.filename;
    t.processes.run_ms = -1;  // the application stays open
    t.ui.done_request = [&] { return t.clock.now_ms() >= 60000; };
    N_Execute(*t.agent, "/bin/app", "", false, c.title1, "");
    EXPECT_EQ(t.clock.now_ms() / 1000, c.waits ? 60 : 7) << c.name;
    if (c.title1 == kDontWait) {
      EXPECT_EQ(t.desktop.enumerations, 0) << c.name;  // no already-open check either
    }
  }
}

TEST_F(Launch, WindowComesAndGoes) {
  t.processes.run_ms = -1;  // the window alone counts
  // The window is present from 1 s to 15 s; with a process that never ends, its closing is what
  // ends the wait.
  t.desktop.windows = {{"AutoVue Professional for Windows - a.dwg", 1000, 15000}};
  const int64_t took = Run("AutoVue Professional for Windows", ".dwg");
  EXPECT_GE(took, 15000);
  EXPECT_LT(took, 16200);  // two half-second pauses and the polling

  // A window that never appears: about ten seconds, a second more, then the minimum time has passed.
  t.desktop.windows.clear();
  const int64_t never = Run("AutoVue Professional for Windows", ".dwg");
  EXPECT_GE(never, 10990);
  EXPECT_LT(never, 11200);
  // When no window appears, the wait gives up and logs it instead of failing the launch.
  EXPECT_TRUE(Logged("N_Execute: no window with the titles appeared"));
}

TEST_F(Launch, AFailingEnumerationIsPassedOver) {
  // Enumeration errors are passed over like an absent window, so the wait still ends; each failed
  // look's 10 ms pause only stretches it.
  t.desktop.fail_enumeration = true;
  t.processes.run_ms = -1;
  const int64_t took = Run("", "Report");
  EXPECT_GE(took, 10990);
  EXPECT_LT(took, 22000);  // each failed look adds its 10 ms pause
}

TEST_F(Launch, WindowAlreadyOpenIsErrorOne) {
  t.SetUser("Language", "uk");
  t.desktop.windows = {{"AutoVue Professional for Windows - \xFF old.dwg"}};
  // A matching window already on screen stops the launch with kExitFatal before any process
  // starts, and the error is shown once.
  EXPECT_EQ(ExitOf([&] { Run("AutoVue Professional for Windows", ".dwg"); }), kExitFatal);
  EXPECT_TRUE(t.processes.started.empty());
  ASSERT_EQ(t.ui.errors.size(), 1u);
  EXPECT_EQ(t.ui.errors[0], "Error: Cannot be opened twice (Error #1)");
  // The invalid byte in the title is logged as ?.
  EXPECT_TRUE(Logged("already open: AutoVue Professional for Windows - ? old.dwg"));
}

TEST_F(Launch, AProgramThatCannotStart) {
  t.processes.fail_start = true;
  // A start failure returns false but still spends the 7 s minimum and logs the system error text.
  EXPECT_FALSE(N_Execute(agent(), "/no/such/app", "", false, "", ""));
  EXPECT_EQ(t.clock.now_ms() / 1000, 7);
  EXPECT_TRUE(Logged("Cannot start /no/such/app: No such file or directory"));

  // An error from waiting on the process is logged with its system message, and Run still returns.
  t.processes.wait_error = std::make_error_code(std::errc::no_child_process);
  t.processes.fail_start = false;
  Run();
  EXPECT_TRUE(Logged("#1 EOSError error raised, with message : No child processes"));
}

TEST_F(Launch, DoneEditingEndsTheProcessWindowAndMinimumWaits) {
  // With a 600 s minimum, only the done request can end this run early.
  t.SetUser("secondstowaitforapplication", "600");
  t.processes.run_ms = -1;
  t.ui.done_requests = 1;  // made before the program started: not about it
  t.ui.done_request = [&] { return t.clock.now_ms() >= 3000; };
  const int64_t took = Run();
  EXPECT_GE(took, 3000);
  EXPECT_LT(took, 4200);
  EXPECT_EQ(t.ui.done_requests, 0);
  EXPECT_TRUE(Logged("the user is done with the application"));

  const int64_t now = t.clock.now_ms();
  t.desktop.windows = {{"Report - Editor", now + 500, -1}};
  // A done request also ends a wait on a window that stays open, here 5 s after this run began.
  t.ui.done_request = [&, now] { return t.clock.now_ms() >= now + 5000; };
  const int64_t window = Run("", "Report");
  EXPECT_GE(window, 5000);
  EXPECT_LT(window, 5200);
}

TEST(ShortPath, ThePathWhenItExists) {
  TestAgent t;
  testing::WriteFileBytes(t.dir / "a b.doc", "x");
  EXPECT_EQ(ShortPath(*t.agent, t.dir / "a b.doc"), t.dir / "a b.doc");
  // A missing file gives an empty string, not the path.
  EXPECT_EQ(ShortPath(*t.agent, t.dir / "missing.doc"), "");
}

}  // namespace
}  // namespace tessary
