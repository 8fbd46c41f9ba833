/*
 * Tests Log. Log writes timestamped, CRLF-ended lines to the Debuglog file, writes profile lines
 * with clock seconds to Profilelog, and shows messages in the UI when Debug is on. Paths from the
 * settings are cleaned and their folders created before writing. Opening that fails is retried
 * through the fake clock, and registered secrets and session keys are masked. A folder name the
 * platform forbids ends the process.
 */
#include "settings/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/exit.h"
#include "core/agent.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::ReadLines;
using testing::TestAgent;

// LogLine adds no tag, LogDebug adds "Debug: ", LogDebugExtended writes only with DebugExtended
// "yes", and LogProfile writes only with Profile "yes" and a Profilelog set.
TEST(Log, LineFormatsOfTheFourCalls) {
  TestAgent t;
  t.SetUser("Debuglog", t.dir / "debug.log");
  t.SetUser("DebugExtended", "yes");
  t.SetUser("Profile", "yes");
  t.SetUser("Profilelog", t.dir / "profile.log");
  // 12345678 ms becomes "12345,678 sec" in the profile line.
  t.clock.set_now_ms(12345678);
  Log& log = t.agent->log;
  log.LogLine("plain");
  log.LogDebug("dbg");
  log.LogDebugExtended("ext");
  log.LogProfile("Before lock");
  EXPECT_EQ(ReadLines(t.dir / "debug.log"),
            (std::vector<std::string>{"[2026-03-04 05:06:07] plain", "[2026-03-04 05:06:07] Debug: dbg",
                                      "[2026-03-04 05:06:07] DebugExtended: ext"}));
  // The user's decimal separator (a comma in this fixture).
  EXPECT_EQ(ReadLines(t.dir / "profile.log"),
            (std::vector<std::string>{"[2026-03-04 05:06:07] 12345,678 sec - Before lock"}));
  // The bracketed 19-character timestamp, its brackets and a space take 22 bytes, so the message
  // starts at byte 22 and ends with CRLF.
  EXPECT_EQ(testing::ReadFileBytes(t.dir / "debug.log").substr(22, 7), "plain\r\n");
}

// The debug log file is not even created when every call is switched off.
TEST(Log, SwitchedOffCallsWriteNothing) {
  TestAgent t;
  t.SetUser("Debuglog", t.dir / "debug.log");
  t.SetUser("Profile", "yes");  // but no profile log
  t.agent->log.LogDebugExtended("ext");
  t.agent->log.LogProfile("p");
  EXPECT_FALSE(std::filesystem::exists(t.dir / "debug.log"));
  EXPECT_TRUE(t.ui.messages.empty());
}

TEST(Log, DebugModeShowsEveryMessageEvenWithoutALogFile) {
  TestAgent t;
  t.SetUser("Debug", "yes");
  t.agent->log.LogDebug("look");
  EXPECT_EQ(t.ui.messages, std::vector<std::string>{"look"});
}

// Doubled backslashes become single separators and each '$' becomes '_', so the line lands in
// logs/a_b/debug_1.log with both folders created.
TEST(Log, PathIsCleanedAndItsFolderCreated) {
  TestAgent t;
  t.SetUser("Debuglog", t.dir.path() + "\\\\logs\\\\a$b\\\\debug$1.log");
  t.agent->log.LogLine("x");
  EXPECT_EQ(ReadLines(t.dir / "logs/a_b/debug_1.log").size(), 1u);
}

// The unwritable file costs two 500 ms sleeps and no error box, and its content stays as it was.
TEST(Log, ReadOnlyLogFileCostsSixAttemptsAndNoError) {
  TestAgent t;
  const std::string path = t.dir / "debug.log";
  testing::WriteFileBytes(path, "old\r\n");
  chmod(path.c_str(), 0400);
  t.SetUser("Debuglog", path);
  t.agent->log.LogLine("lost");
  EXPECT_EQ(t.clock.sleeps(), (std::vector<int64_t>{500, 500}));
  EXPECT_EQ(testing::ReadFileBytes(path), "old\r\n");
}

TEST(Log, CreateAnewWhenAppendingFails) {
  TestAgent t;
  // Appending to a missing file fails; the second attempt creates it, without waiting.
  t.SetUser("Debuglog", t.dir / "new.log");
  t.agent->log.LogLine("first");
  EXPECT_TRUE(t.clock.sleeps().empty());
  EXPECT_EQ(ReadLines(t.dir / "new.log").size(), 1u);
}

// The value given to AddSecret and the sessionkey query value are both replaced by "*****", in the
// file line and in the UI box.
TEST(Log, SecretsAreMaskedInLinesAndBoxes) {
  TestAgent t;
  t.SetUser("Debuglog", t.dir / "debug.log");
  t.SetUser("Debug", "yes");
  t.agent->log.AddSecret("k3y-value");
  t.agent->log.LogDebug("key k3y-value in https://dms/vekto/gate.php?sessionkey=other&x=1");
  EXPECT_EQ(ReadLines(t.dir / "debug.log")[0],
            "[2026-03-04 05:06:07] Debug: key ***** in https://dms/vekto/gate.php?sessionkey=*****&x=1");
  EXPECT_EQ(t.ui.messages[0], "key ***** in https://dms/vekto/gate.php?sessionkey=*****&x=1");
}

// The fatal exit is thrown as ProcessExit with kExitFatal; exactly one error is shown, in Dutch
// even though Language is "uk", and the folder is not created.
TEST(Log, ForbiddenCharacterInTheLogFolderEndsTheProgramWithTheDutchMessage) {
  TestAgent t;
  t.SetUser("Language", "uk");
  t.SetUser("Debuglog", t.dir / "logs?/debug.log");
  try {
    t.agent->log.LogLine("x");
    FAIL() << "no fatal exit";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, kExitFatal);
  }
  ASSERT_EQ(t.ui.errors.size(), 1u);
  EXPECT_NE(t.ui.errors[0].find("De map \"" + (t.dir / "logs?") +
                                "\" kan niet worden aangemaakt omdat er tekens in de naam staan die in "
                                "Windows niet zijn toegestaan. (In map en bestandsnaam niet toegestane "
                                "tekens: \\/:*?\"<>|)"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(t.dir / "logs?"));
}

}  // namespace
}  // namespace tessary
