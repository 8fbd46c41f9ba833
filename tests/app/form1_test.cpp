/*
 * Drives TForm1 against a sandboxed agent whose user interface records what it is asked to do.
 * FormCreate sets the caption in the user's language, parks the window off screen and sets the run
 * state to waittostart. The first timer tick moves it to doit, and the next runs the session once,
 * leaving it busy. RunAgent runs a whole session, whose debug log is searched for parameter lines
 * with the slot 5 token masked. Hide cuts the tray tip, Show restores the window, and FormClose
 * leaves by throwing ProcessExit.
 */
#include "app/form1.h"

#include <gtest/gtest.h>

#include "app/version.h"
#include "base/exit.h"
#include "core/agent.h"
#include "gateway/fake_http.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::ReadLines;
using testing::TestAgent;

TEST(Form1, CaptionCarriesTheVersionInTheUsersLanguage) {
  TestAgent dutch;
  TForm1(*dutch.agent).FormCreate();
  EXPECT_EQ(dutch.ui.caption, "Tessary automatische transport agent [" + VersionText() + "]");
  EXPECT_EQ(dutch.ui.window_left, kOffScreenLeft);
  EXPECT_EQ(dutch.agent->session.RunState, "waittostart");

  TestAgent english;
  english.SetUser("Language", "uk");
  TForm1(*english.agent).FormCreate();
  EXPECT_EQ(english.ui.caption, "Tessary automatic transfer agent [" + VersionText() + "]");
  const std::string version = VersionText();
  // The version text has four dot-separated parts.
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3);
}

TEST(Form1, SessionStartsOnTheSecondTickAndRunsOnce) {
  // A command word the driver does not know: the session runs to its normal end without a server.
  TestAgent t({"/opt/agent", "x", "428600", "nothing", "dms", "secret-key"});
  t.SetUser("Debuglog", t.dir / "debug.log");
  t.SetUser("Profile", "yes");
  t.SetUser("Profilelog", t.dir / "profile.log");
  TForm1 form(*t.agent);
  form.FormCreate();
  // A non-zero count shows that starting the session resets it.
  t.agent->session.FailureCount = 7;
  form.Timer1Timer();
  EXPECT_EQ(t.agent->session.RunState, "doit");
  EXPECT_FALSE(t.ui.quit);
  form.Timer1Timer();
  EXPECT_EQ(t.agent->session.RunState, "busy");
  EXPECT_EQ(t.agent->session.FailureCount, 0);
  EXPECT_TRUE(t.ui.quit);
  EXPECT_EQ(t.ui.exit_code, 0);
  // Counted before a third tick, so an unchanged count shows that a busy session writes nothing
  // more.
  const size_t lines = ReadLines(t.dir / "debug.log").size();
  form.Timer1Timer();  // busy: nothing happens
  EXPECT_EQ(ReadLines(t.dir / "debug.log").size(), lines);

  auto profile = ReadLines(t.dir / "profile.log");
  ASSERT_GE(profile.size(), 3u);
  // The profile log opens with a rule of 61 dashes and brackets the session run between its Before
  // and After lines.
  EXPECT_NE(profile[0].find(" - " + std::string(61, '-')), std::string::npos);
  EXPECT_NE(profile[1].find(" - Before call 2 DoItAll"), std::string::npos);
  EXPECT_NE(profile.back().find(" - After call 2 DoItAll"), std::string::npos);
}

TEST(Form1, ParameterLinesShowTheSessionKeyMasked) {
  TestAgent t({"/opt/agent", "x", "428600", "edit", "dms", "s3cr3t-key", "word"});
  t.SetUser("Debuglog", t.dir / "debug.log");
  // No server answers (and none is looked up): the edit ends at its first request.
  auto no_server = testing::FakeHttp::NoServer();
  t.agent->gateway.SetClientFactory(no_server.Factory());
  RunAgent(*t.agent);
  auto lines = ReadLines(t.dir / "debug.log");
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "[2026-03-04 05:06:07] Parameter 0 = /opt/agent");
  EXPECT_EQ(lines[4], "[2026-03-04 05:06:07] Parameter 4 = dms");
  EXPECT_EQ(lines[5], "[2026-03-04 05:06:07] Parameter 5 = *****");
  // Only the logged copy is masked; the slot keeps the real key.
  EXPECT_EQ(t.agent->session.slots[5], "s3cr3t-key");
}

// Slot 5 is masked for every command and parameter form. A one-letter key is replaced only where
// it stands as a whole token, so "work" keeps its k.
TEST(Form1, SlotFiveIsMaskedWhateverTheCommandAndOnlyAsAWholeToken) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> logged;  // lines that must be there, without their time stamp
  } cases[] = {
      {{"/opt/agent", "x", "428600", "loadtest0", "dms", "s3cr3t"}, {"Parameter 5 = *****"}},
      {{"/opt/agent", "x%20428600%20loadtest0%20dms%20s3cr3t%20word%20end%20more"},
       {"Parameter 1 = x%20428600%20loadtest0%20dms%20*****%20word%20end%20more"}},
      {{"/opt/agent", "  x 428600 advanced dms s3cr3t  "}, {"Parameter 1 =   x 428600 advanced dms *****  "}},
      // A one-letter key: the letter stays wherever it is only a letter.
      {{"/opt/agent", "x", "428600", "edit", "dms", "k", "work"},
       {"Parameter 5 = *****", "Parameter 6 = work",
        "Debug: Command line: strCommand=edit strServer=dms strSessionkey=***** strExecutable=work "
        "strIncludeSubs= strPath= strFilename="}},
  };
  for (const Case& c : cases) {
    TestAgent t(c.args);
    t.SetUser("Debuglog", t.dir / "debug.log");
    // No server answers: the commands end at their first request.
    auto no_server = testing::FakeHttp::NoServer();
    t.agent->gateway.SetClientFactory(no_server.Factory());
    RunAgent(*t.agent);
    std::vector<std::string> lines;
    for (const auto& line : ReadLines(t.dir / "debug.log"))
      lines.push_back(line.size() > 22 ? line.substr(22) : line);
    for (const std::string& expected : c.logged) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    // No logged line in any case may carry the key itself.
    for (const auto& line : lines) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  }
}

TEST(Form1, TooManyPiecesStopTheSessionWithItsMessage) {
  std::string all = "x%20428600%20edit%20dms%20s3cr3t-key";
  // Five pieces plus p6 to p21 make twenty-one, one more than twenty.
  for (int i = 6; i <= 21; ++i) all += "%20p" + std::to_string(i);
  TestAgent t({"/opt/agent", all});
  t.SetUser("Debuglog", t.dir / "debug.log");
  EXPECT_EQ(RunAgent(*t.agent), kExitSessionError);
  ASSERT_EQ(t.ui.errors.size(), 1u);
  EXPECT_NE(t.ui.errors[0].find("more than 20"), std::string::npos);
  EXPECT_EQ(t.agent->session.RunState, "busy");
  for (const auto& line : ReadLines(t.dir / "debug.log")) {
    EXPECT_EQ(line.find("s3cr3t-key"), std::string::npos) << line;
  }
}

TEST(Form1, HideCutsTheTipAndShowBringsTheWindowBack) {
  TestAgent t;
  TForm1 form(*t.agent);
  // Sixty-six characters are cut to sixty-three.
  form.Hide(std::string(63, 'a') + "bcd");
  form.Hide("short");
  // Sixty-two letters and a two-byte letter make sixty-three characters in sixty-four bytes. The
  // tip keeps the whole letter, so the cut counts characters, not bytes.
  form.Hide(std::string(62, 'a') +
            "\xC3\xA9"
            "bcd");  // the 63rd character is two bytes
  ASSERT_EQ(t.ui.tray_tips.size(), 3u);
  EXPECT_EQ(t.ui.tray_tips[0], std::string(63, 'a'));
  EXPECT_EQ(t.ui.tray_tips[2], std::string(62, 'a') + "\xC3\xA9");
  EXPECT_EQ(t.ui.tray_tips[1], "short");
  EXPECT_FALSE(t.ui.window_visible);
  form.Show();
  // Show removes the tray icon once and moves the window back on screen, visible.
  EXPECT_EQ(t.ui.tray_removed, 1);
  EXPECT_EQ(t.ui.window_left, kOnScreenLeft);
  EXPECT_TRUE(t.ui.window_visible);
}

TEST(Form1, ClosingTheWindowEndsTheProcessAtOnce) {
  TestAgent t;
  TForm1 form(*t.agent);
  // FormClose never returns: it ends the process by throwing ProcessExit with the normal exit
  // code.
  try {
    form.FormClose();
    FAIL() << "FormClose returned";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, kExitOk);
  }
}

}  // namespace
}  // namespace tessary
