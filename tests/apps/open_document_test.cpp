/*
 * Tests Execute, which opens a working-folder or local document in the application set for an
 * executable name, and WaitForFileToUnlock, which then waits until no lock file or other open
 * holds the document. Workstation maps every application name to one script and places a document
 * with a space in its name; each test scripts how long the process runs and what happens at start
 * or at each clock pause, then checks the arguments, holds, read-only flag, elapsed time, and tray
 * and log output.
 */
#include "apps/open_document.h"

#include <gtest/gtest.h>

#include "base/exit.h"
#include "core/agent.h"
#include "files/working_folder.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using Args = std::vector<std::string>;
using testing::ReadFileBytes;
using testing::TestAgent;
using testing::WriteFileBytes;

// An agent whose applications are all one program, and a document in its working folder.
struct Workstation {
  Workstation() {
    t.SetUser("Language", "uk");
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.SetUser("DebugExtended", "yes");
    t.SetUser("office.exe", app);
    for (const std::string name :
         {"winword.exe", "excel.exe", "powerpnt.exe", "excel.exe-thb", "avwin.exe"}) {
      t.SetUser(name, app);
    }
    WriteFileBytes(app, "#!/bin/sh\n");
    doc = GetWorkingFolder(*t.agent) + "projects/a b.docx";
    WriteFileBytes(doc, "content");
    t.agent->session.strFilename = "a b.docx";
  }
  Agent& agent() { return *t.agent; }
  bool Logged(const std::string& text) {
    return ReadFileBytes(t.dir / "debug.log").find(text) != std::string::npos;
  }
  // Does some open hold the document right now (here: the agent's own read handle)?
  bool HeldAgainstWriters() {
    // An exclusive read fails with a sharing violation only while another open keeps the document
    // from writers.
    std::error_code ec;
    return !t.files->Open(doc, OpenMode::kExclusiveRead, ec) && ec == SharingViolation();
  }

  TestAgent t;
  const std::string app = t.dir / "bin/office";
  std::string doc;
};

struct Open : ::testing::Test, Workstation {};

// The release wait for a free document: a second, then half a second before each of two opens.
constexpr int64_t kReleaseMs = 2000;

TEST_F(Open, EachApplicationWaitsItsOwnWay) {
  struct Case {
    std::string name;
    bool view;
    Args args;
    bool held, read_only;
    int64_t seconds;  // the process runs 30 s; 7 s means layer 1 was skipped
  };
  // Each row gives: view rather than edit, the expected arguments, whether the document was held
  // while the program started, whether it ended read-only, and the seconds waited before the
  // release wait. Example: winword.exe edit runs 30 s yet shows 7, since only the 7 s minimum
  // applied: 9000 ms in all, minus 2000, is 7 s.
  const std::vector<Case> cases = {
      {"winword.exe", true, {"%doc"}, true, false, 7},
      {"winword.exe", false, {"%doc"}, false, false, 7},
      {"excel.exe", false, {"%doc"}, false, false, 7},
      {"excel.exe", true, {"%doc"}, true, true, 30},
      {"powerpnt.exe", true, {"%doc"}, false, true, 30},
      {"excel.exe-thb", true, {"/r", "%doc"}, true, false, 30},
      {"excel.exe-thb", false, {"%doc"}, false, false, 30},
      {"office.exe", false, {"%doc"}, false, false, 30},
  };
  for (const auto& c : cases) {
    // A fresh Workstation per row keeps clock, processes and file flags from carrying over between
    // rows.
    Workstation o;
    o.t.processes.run_ms = 30000;
    bool held = false;
    o.t.processes.on_start = [&] { held = o.HeldAgainstWriters(); };
    // The leading backslash and the doubled separator still resolve to projects/a b.docx, as the
    // %doc substitution below shows.
    Execute(*o.t.agent, c.name, "\\projects\\\\a b.docx", c.view, c.view ? "view" : "edit");
    ASSERT_EQ(o.t.processes.started.size(), 1u) << c.name;
    Args want = c.args;
    for (auto& a : want) {
      if (a == "%doc") a = o.doc;
    }
    EXPECT_EQ(o.t.processes.started[0].program, o.app) << c.name;
    EXPECT_EQ(o.t.processes.started[0].args, want) << c.name;
    EXPECT_EQ(held, c.held) << c.name;
    EXPECT_FALSE(o.HeldAgainstWriters()) << c.name;  // let go before the release wait
    EXPECT_EQ(o.t.files->IsReadOnly(o.doc), c.read_only) << c.name;
    // Layers 1 and 2, then the release wait.
    EXPECT_EQ((o.t.clock.now_ms() - kReleaseMs) / 1000, c.seconds) << c.name;
    EXPECT_EQ(o.t.ui.tray_tips, Args{"Waiting for " + o.doc}) << c.name;
    EXPECT_EQ(o.t.ui.tray_removed, 1) << c.name;
  }
}

TEST_F(Open, AutoVueWaitsForItsWindow) {
  t.processes.run_ms = -1;
  // The window appears at 2 s and goes at 20 s while the process never ends, so the run lasts
  // until the window has closed.
  t.desktop.windows = {{"AutoVue Professional for Windows - [a.dwg]", 2000, 20000}};
  Execute(agent(), "avwin.exe", "projects/a b.docx", false, "edit");
  EXPECT_GE(t.clock.now_ms(), 20000);
  EXPECT_LT(t.clock.now_ms(), 25000);
}

TEST_F(Open, LocalDocumentsAreTakenAsGiven) {
  const std::string local = t.dir / "home/u/report.odt";
  WriteFileBytes(local, "x");
  t.processes.run_ms = 0;
  bool held = false;
  t.processes.on_start = [&] {
    std::error_code ec;
    held = !t.files->Open(local, OpenMode::kRead, ec);
  };
  Execute(agent(), "powerpnt.exe", local, true, "view_local");  // held even for PowerPoint here
  // A local path reaches the program as given, with no working-folder mapping.
  EXPECT_EQ(t.processes.started[0].args, Args{local});
  EXPECT_TRUE(held);
}

TEST_F(Open, AutoUsesTheDefaultApplicationOfTheType) {
  // %f in the type's default command is replaced by the document path.
  t.desktop.default_command = {"/usr/bin/fake-office", "--open", "%f"};
  t.processes.run_ms = 12000;
  Execute(agent(), "auto", "projects/a b.docx", false, "edit");
  ASSERT_EQ(t.processes.started.size(), 1u);
  EXPECT_EQ(t.processes.started[0].program, "/usr/bin/fake-office");
  EXPECT_EQ(t.processes.started[0].args, (Args{"--open", doc}));
  // The default application starts hidden, and its process is waited for like a configured one.
  EXPECT_TRUE(t.processes.started[0].hidden);
  EXPECT_EQ((t.clock.now_ms() - kReleaseMs) / 1000, 12);  // waited for that process
  EXPECT_EQ(t.ui.statuses.back(), "Waiting...");

  // No application for the type: the user is told, nothing starts, the run goes on.
  Workstation none;
  Execute(*none.t.agent, "auto", "projects/a b.docx", false, "edit");
  EXPECT_TRUE(none.t.processes.started.empty());
  ASSERT_EQ(none.t.ui.messages.size(), 1u);
  EXPECT_EQ(none.t.ui.messages[0], "No application is set up to open this document:\n" + none.doc);
  EXPECT_EQ(none.t.ui.tray_removed, 1);
}

TEST_F(Open, ADocumentThatCannotBeHeldOrLeavesTheFolderStopsTheSession) {
  // A document that does not exist and a path climbing out of the working folder both throw
  // SessionError before anything starts.
  EXPECT_THROW(Execute(agent(), "winword.exe", "projects/missing.doc", true, "view"), SessionError);
  EXPECT_THROW(Execute(agent(), "winword.exe", "..\\..\\etc\\passwd", false, "edit"), SessionError);
  EXPECT_TRUE(t.processes.started.empty());
}

TEST_F(Open, ReleaseWaitsForLockFileAndHolders) {
  const std::string lock_file = GetWorkingFolder(agent()) + "projects/.~lock.a b.docx#";
  WriteFileBytes(lock_file, "user,host");
  std::error_code ec;
  auto holder = t.files->Open(doc, OpenMode::kDenyWrite, ec);  // another program
  ASSERT_TRUE(holder);
  // on_sleep runs at each pause of the wait: the lock file goes at 20 s and the other holder at 40
  // s, and the wait must outlast both, ending within 2 s of the last.
  t.clock.on_sleep = [&](int64_t now) {
    if (now >= 20000) std::remove(lock_file.c_str());
    if (now >= 40000) holder.reset();
  };
  WaitForFileToUnlock(agent(), doc);
  EXPECT_GE(t.clock.now_ms(), 40000);
  EXPECT_LT(t.clock.now_ms(), 42000);
  EXPECT_TRUE(Logged("WaitForFileToUnlock: waiting while " + lock_file + " exists"));
}

TEST_F(Open, ReleaseEndsWhenTheDocumentIsGone) {
  std::error_code ec;
  auto holder = t.files->Open(doc, OpenMode::kDenyWrite, ec);
  t.clock.on_sleep = [&](int64_t now) {
    // Deleting the held document ends the wait within a second instead of waiting for the holder.
    if (now >= 5000) std::remove(doc.c_str());
  };
  WaitForFileToUnlock(agent(), doc);
  EXPECT_LT(t.clock.now_ms(), 6000);
  EXPECT_TRUE(Logged("is no longer there"));
}

TEST_F(Open, ReleaseOfAReadOnlyDocument) {
  std::error_code ec;
  ASSERT_TRUE(t.files->SetReadOnly(doc, true, ec));
  WaitForFileToUnlock(agent(), doc);
  // A read-only document passes at once, leaving exactly the fixed release pauses.
  EXPECT_EQ(t.clock.now_ms(), kReleaseMs);
}

TEST(GetOOLockfile, BesideTheDocument) {
  TestAgent t;
  // The lock file name goes after the last / or \, or in front of a bare name.
  EXPECT_EQ(GetOOLockfile(*t.agent, "/w/report.odt"), "/w/.~lock.report.odt#");
  EXPECT_EQ(GetOOLockfile(*t.agent, "C:\\Work\\report.odt"), "C:\\Work\\.~lock.report.odt#");
  EXPECT_EQ(GetOOLockfile(*t.agent, "report.odt"), ".~lock.report.odt#");
}

}  // namespace
}  // namespace tessary
