/*
 * Exercises ExecuteCompare, which hands a left and a right drawing from the agent's working folder
 * to the comparison viewer picked by executable name. Each test checks what that viewer receives
 * (a script file, copies of the drawings, or DDE messages), how its process was started, and how
 * far the test clock moved.
 */
#include "apps/compare.h"

#include <gtest/gtest.h>

#include "base/exit.h"
#include "core/agent.h"
#include "files/working_folder.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using Args = std::vector<std::string>;
using testing::ExitOf;
using testing::ReadFileBytes;
using testing::TestAgent;
using testing::WriteFileBytes;

struct Compare : ::testing::Test {
  Compare() {
    t.SetUser("Language", "uk");
    // All three names point at the same viewer script, so the tests tell the viewers apart only by
    // what ExecuteCompare writes, copies or sends.
    for (const std::string name : {"avwin.exe", "myriad32.exe", "amview32.exe"}) {
      t.SetUser(name, viewer);
    }
    WriteFileBytes(viewer, "#!/bin/sh\n");
    folder = GetWorkingFolder(*t.agent);
    WriteFileBytes(folder + "a/x.dwg", "left drawing");
    WriteFileBytes(folder + "b/x.dwg", "right drawing");
  }
  // The defaults are backslash paths relative to the working folder; the expected results show
  // them as slash paths under folder.
  void Run(const std::string& executable, const std::string& left = "a\\x.dwg",
           const std::string& right = "b\\x.dwg") {
    ExecuteCompare(*t.agent, executable, left, right);
  }
  TestAgent t;
  const std::string viewer = t.dir / "viewers/bin/viewer";
  std::string folder;
};

TEST_F(Compare, AutoVueGetsAScriptFile) {
  Run("avwin.exe");
  // The script names the left drawing for FILE OPEN and the right one for COMPARE, the two lines
  // joined by CRLF with none after the last.
  EXPECT_EQ(ReadFileBytes(folder + "avwin.scr"),
            "FILE OPEN " + folder + "a/x.dwg\r\nCOMPARE " + folder + "b/x.dwg");
  ASSERT_EQ(t.processes.started.size(), 1u);
  EXPECT_EQ(t.processes.started[0].program, viewer);
  EXPECT_EQ(t.processes.started[0].args, (Args{"-s", folder + "avwin.scr"}));
  EXPECT_EQ(t.processes.started[0].folder, t.dir / "viewers/bin");
  EXPECT_EQ(t.clock.now_ms(), 0);  // no wait
}

TEST_F(Compare, MyriadGetsCopies) {
  Run("myriad32.exe");
  EXPECT_EQ(ReadFileBytes(folder + "l.dwg"), "left drawing");
  EXPECT_EQ(ReadFileBytes(folder + "r.dwg"), "right drawing");
  EXPECT_EQ(t.processes.started[0].args, (Args{"/s", "(", folder + "l.dwg", ",", folder + "r.dwg", ")"}));

  // A missing drawing reads as empty: an empty copy, and Myriad starts all the same.
  Run("myriad32.exe", "a\\missing.dwg");
  EXPECT_EQ(ReadFileBytes(folder + "l.dwg"), "");
  EXPECT_EQ(t.processes.started.size(), 2u);

  // A drawing another program holds: N_ReadFile's message, and the program ends.
  std::error_code ec;
  auto holder = t.files->Open(folder + "b/x.dwg", OpenMode::kExclusive, ec);
  ASSERT_TRUE(holder);
  // Holding b/x.dwg exclusively makes reading it fail, which exits with kExitFatal and starts no
  // further process.
  EXPECT_EQ(ExitOf([&] { Run("myriad32.exe"); }), kExitFatal);
  EXPECT_EQ(t.processes.started.size(), 2u);
}

TEST_F(Compare, OtherNamesDoNothing) {
  // Names are matched with case, so the upper-case AutoVue name starts nothing.
  Run("AVWIN.EXE");
  Run("notepad.exe");
  EXPECT_TRUE(t.processes.started.empty());
  // A path that climbs out of the working folder throws SessionError instead of being compared.
  EXPECT_THROW(Run("avwin.exe", "..\\..\\x.dwg"), SessionError);
}

TEST_F(Compare, AmViewGetsBothPathsOverDde) {
  t.desktop.windows = {{"Automanager View"}};  // from an earlier comparison
  Run("amview32.exe");
  EXPECT_EQ(t.processes.started.size(), 1u);  // started all the same
  EXPECT_EQ(t.clock.now_ms(), 100);           // the window wait ends after its first pause
  EXPECT_EQ(t.dde.sent,
            (Args{"AMView|CompareLeft|" + folder + "a/x.dwg", "AMView|CompareRight|" + folder + "b/x.dwg"}));
}

TEST_F(Compare, AmViewWindowWaitIsBounded) {
  // Neither an exact title match nor a DDE answer arrives, so the wait runs to its 30000 ms limit
  // and the user gets one message.
  t.desktop.windows = {{"Automanager View - drawing", 0, -1}};  // not exactly the title
  t.dde.answers = false;
  Run("amview32.exe");
  EXPECT_EQ(t.clock.now_ms(), 30000);
  ASSERT_EQ(t.ui.messages.size(), 1u);
  EXPECT_EQ(t.ui.messages[0], "The drawings could not be handed to AMView.");
}

}  // namespace
}  // namespace tessary
