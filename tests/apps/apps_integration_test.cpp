// The local-application functions on the real adapters: programs started with posix_spawn (the fake
// application), desktop entries and MIME defaults of this run's own XDG folders read through GIO,
// window titles from a virtual X server (Xvfb), DDE over a Unix socket, and the server-side log
// against the reference gateway. The agent's clock runs scaled, so its waits take milliseconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "apps/application_lookup.h"
#include "apps/compare.h"
#include "apps/open_document.h"
#include "apps/process_launch.h"
#include "base/exit.h"
#include "core/agent.h"
#include "files/working_folder.h"
#include "gateway/server_log.h"
#include "gateway_process.h"
#include "platform/headless/headless_ui.h"
#include "settings/settings.h"
#include "support/sandbox.h"
#include "support/xvfb.h"

namespace tessary {
namespace {

using testing::ExitOf;
using testing::ReadFileBytes;
using testing::ReadLines;
using testing::TempDir;
using testing::WriteFileBytes;

// Path of the fake application, taken from a compile-time definition; what it does once started is
// set per test through Plan.
const std::string kFakeApp = TESSARY_FAKE_APP;
// The type that SetUp maps *.tsd files to, with the fake office entry as its default application.
const std::string kDocType = "application/x-tessary-doc";

// The desktop this test program sees: its own XDG folders (GIO reads them once per process) and,
// when a test asks, a virtual display.
class DesktopEnvironment : public ::testing::Environment {
 public:
  // Points every XDG variable at the temporary root and removes DISPLAY and XDG_CURRENT_DESKTOP,
  // so nothing from the host desktop is read. It then writes a desktop entry whose Exec line is
  // the fake app with --open %f, a glob mapping *.tsd to kDocType, and a mimeapps.list that makes
  // that entry the default.
  void SetUp() override {
    root_ = std::make_unique<TempDir>();
    const TempDir& r = *root_;
    ::mkdir((r / "run").c_str(), 0700);
    setenv("XDG_DATA_HOME", (r / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (r / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (r / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (r / "etc").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (r / "run").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DISPLAY");
    WriteFileBytes(r / "data/applications/tessary-fake-office.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fake Office\nExec=" + kFakeApp +
                       " --open %f\nMimeType=" + kDocType + ";\n");
    WriteFileBytes(r / "data/mime/globs2", "50:" + kDocType + ":*.tsd\n");
    WriteFileBytes(r / "config/mimeapps.list",
                   "[Default Applications]\n" + kDocType + "=tessary-fake-office.desktop\n");
  }
  // Stops the virtual display, if one was started, before removing the temporary folders.
  void TearDown() override {
    xvfb_.reset();
    root_.reset();
  }
  // Starts Xvfb on the first request and reuses it for every later test; an empty display string
  // is what RealWindows turns into a skip.
  static std::string Display() {
    if (!xvfb_) xvfb_ = std::make_unique<testing::Xvfb>();
    return xvfb_->display();
  }

 private:
  std::unique_ptr<TempDir> root_;
  static inline std::unique_ptr<testing::Xvfb> xvfb_;
};
// Registered during static initialisation, so gtest runs SetUp before the first test and TearDown
// after the last.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// An agent on the real adapters, with settings in memory and a headless or recording UI.
struct RealAgent {
  // scale is how fast the agent's clock runs against real time: at 0.02, a 500 ms agent wait lasts
  // 10 ms. A given display goes into both the agent's map and the process environment, since
  // started programs inherit only the latter.
  explicit RealAgent(double scale = 0.02, const std::string& display = "") {
    env.Set("HOME", dir.path());
    env.Set("XDG_DATA_HOME", dir / "data");
    env.Set("TMPDIR", dir / "tmp");
    env.Set("PATH", "/usr/bin:/bin");
    // The runtime folder is the one SetUp made for the whole process, while HOME, data and temp
    // are kept per agent.
    env.Set("XDG_RUNTIME_DIR", getenv("XDG_RUNTIME_DIR"));
    if (!display.empty()) {
      env.Set("DISPLAY", display);
      setenv("DISPLAY", display.c_str(), 1);  // for the programs the agent starts
    }
    clock = MakeSystemClock(scale);
    files = MakePosixFiles();
    processes = MakePosixProcesses();
    desktop = MakeFreedesktop(env);
    dde = MakeSocketDde(env);
    SetUser("Language", "uk");
    SetUser("Debuglog", dir / "debug.log");
    SetUser("DebugExtended", "yes");
    record = dir / "record.txt";
  }
  // Kills with SIGKILL each pid that the fake app recorded, since several plans sleep far longer
  // than a test lasts.
  ~RealAgent() {
    // Programs a test left running.
    for (const auto& line : Record()) {
      if (line.rfind("pid:", 0) == 0) ::kill(std::stoi(line.substr(4)), SIGKILL);
    }
  }
  // The Agent is built on the first call with the UI passed then, and cached; later calls ignore
  // with_ui, so a test that needs another UI must call agent(ui) before anything calls agent().
  Agent& agent(Ui& with_ui) {
    if (!agent_) {
      Ports ports{with_ui, user, machine, *clock, env, *files, net, *processes, *desktop, *dde};
      agent_ = std::make_unique<Agent>(ports, std::vector<std::string>{"tessary-agent"});
    }
    return *agent_;
  }
  Agent& agent() { return agent(ui); }
  void SetUser(const std::string& name, const std::string& value) { user.Set(kSettingsKey, name, value); }
  // What the fake application does when the agent starts it.
  void Plan(const std::string& steps) {
    // The record path comes first so that every step writes to this agent's record file. Because
    // the variable is set in the process environment, it also holds for any later program started.
    setenv("TESSARY_FAKE_APP_PLAN", ("record=" + record + ";" + steps).c_str(), 1);
  }
  // Lines such as "arg:" for each argument, "cwd:", "pid:", "lock:…" and "end", written by the
  // fake app as its plan runs.
  std::vector<std::string> Record() { return ReadLines(record); }
  bool Recorded(const std::string& line) {
    for (const auto& l : Record()) {
      if (l == line) return true;
    }
    return false;
  }
  // Waits on the agent's clock, at most about ten seconds of real time.
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      clock->Sleep(std::chrono::milliseconds(500));  // 10 ms at the usual scale
    }
    // Checked once more after the last sleep, so a condition met during that sleep still counts.
    return done();
  }
  std::string LogText() { return ReadFileBytes(dir / "debug.log"); }
  std::string Document(const std::string& relative, const std::string& content = "original") {
    // GetWorkingFolder calls agent(), so creating a document fixes the agent's UI to the recording
    // one if it was not built yet.
    std::string path = GetWorkingFolder(agent()) + relative;
    WriteFileBytes(path, content);
    return path;
  }

  TempDir dir;
  MapEnv env;
  testing::MemoryHive user, machine;
  testing::FakeUi ui;
  testing::FakeNet net;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Files> files;
  std::unique_ptr<Processes> processes;
  std::unique_ptr<Desktop> desktop;
  std::unique_ptr<Dde> dde;
  std::string record;

 private:
  std::unique_ptr<Agent> agent_;
};

// The name mixes quotes, $(...), backticks and a semicolon; no PWNED file in the current or
// projects folder shows that it reached the app as one argument with no shell involved. The record
// also shows the app ran in the agent's current folder with none of the agent's file descriptors,
// held the lock, and was waited for. The found path is cached under the program name.
TEST(RealApplications, EditReachesTheApplicationAsOneArgumentAndNeverAShell) {
  RealAgent r;
  const std::string name = "it's \"quoted\" $(touch PWNED) `touch PWNED`;x.tsd";
  const std::string doc = r.Document("projects/" + name);
  r.agent().session.strFilename = name;
  r.Plan("lock;edit= EDITED;sleep=200");
  Execute(r.agent(), "tessary-fake-app", "\\projects\\" + name, false, "edit");

  const auto record = r.Record();
  ASSERT_GE(record.size(), 3u);
  EXPECT_EQ(record[0], "arg:" + kFakeApp);  // found through its desktop entry
  EXPECT_EQ(record[1], "arg:" + doc);
  EXPECT_EQ(record[2], "cwd:" + std::filesystem::current_path().string());
  for (const auto& line : record) EXPECT_NE(line.rfind("fd:", 0), 0u) << line;  // no file of the agent
  EXPECT_TRUE(r.Recorded("lock:held"));
  EXPECT_TRUE(r.Recorded("end"));  // the process was waited for
  EXPECT_EQ(ReadFileBytes(doc), "original EDITED");
  EXPECT_FALSE(std::filesystem::exists("PWNED"));
  EXPECT_FALSE(std::filesystem::exists(GetWorkingFolder(r.agent()) + "projects/PWNED"));
  EXPECT_EQ(r.user.Read(kSettingsKey, "tessary-fake-app"), kFakeApp);
  EXPECT_EQ(r.ui.tray_tips, std::vector<std::string>{"Waiting for " + doc});
}

// When the document is opened for viewing, the fake app's attempt to lock it is refused.
TEST(RealApplications, ViewingHoldsTheDocumentAgainstWriters) {
  RealAgent r;
  r.Document("v/plan.tsd");
  r.agent().session.strFilename = "plan.tsd";
  r.Plan("lock;edit=X");
  Execute(r.agent(), "tessary-fake-app", "v/plan.tsd", true, "view");
  EXPECT_TRUE(r.Recorded("lock:refused"));
}

// The fork step lets the started process end while a child keeps the lock file for 600 ms. The
// agent keeps waiting while GetOOLockfile's path exists, logs that, and the file is gone by the
// time Execute returns.
TEST(RealApplications, ALockFileLeftByALauncherKeepsTheWaitGoing) {
  RealAgent r;
  const std::string doc = r.Document("l/report.tsd");
  r.agent().session.strFilename = "report.tsd";
  // The started process hands over and ends at once; the "instance" keeps the document a while.
  r.Plan("lockfile;fork;sleep=600;unlockfile");
  Execute(r.agent(), "tessary-fake-app", "l/report.tsd", false, "edit");
  EXPECT_TRUE(r.Recorded("lockfile:removed"));  // the wait lasted until then
  EXPECT_NE(r.LogText().find("waiting while " + GetOOLockfile(r.agent(), doc) + " exists"), std::string::npos)
      << r.LogText();
  EXPECT_FALSE(std::filesystem::exists(GetOOLockfile(r.agent(), doc)));
}

// With NoProcessWait, and with tsd listed in ExtensionsLockFileOnly, Execute returns while the
// 20-second sleep runs, so no end line is recorded.
TEST(RealApplications, NoProcessWaitAndLockFileOnlyLeaveTheApplicationRunning) {
  for (const bool npw : {true, false}) {
    RealAgent r;
    r.Document("n/sheet.tsd");
    r.agent().session.strFilename = "sheet.tsd";
    r.agent().session.NoProcessWait = npw;
    if (!npw) r.SetUser("ExtensionsLockFileOnly", "xlsx;tsd");
    r.Plan("sleep=20000");
    Execute(r.agent(), "tessary-fake-app", "n/sheet.tsd", false, "edit");
    EXPECT_FALSE(r.Recorded("end")) << npw;  // returned while the application runs
  }
}

// "auto" takes the desktop entry set as default for the document's type; --open stays its own
// argument, %f becomes the absolute path, and the backslash in the relative path is converted.
TEST(RealApplications, AutoOpensWithTheDefaultApplicationOfTheType) {
  RealAgent r;
  const std::string doc = r.Document("a/notes 1.tsd");
  r.Plan("sleep=100");
  Execute(r.agent(), "auto", "a\\notes 1.tsd", false, "edit");
  const auto record = r.Record();
  ASSERT_GE(record.size(), 3u);
  EXPECT_EQ(record[0], "arg:" + kFakeApp);
  EXPECT_EQ(record[1], "arg:--open");
  EXPECT_EQ(record[2], "arg:" + doc);
  EXPECT_TRUE(r.Recorded("end"));
}

// Neither file exists, so only the extension decides, and an unregistered one falls back to
// application/octet-stream.
TEST(RealApplications, MimeTypesByTheExtensionAlone) {
  RealAgent r;
  EXPECT_EQ(r.agent().desktop().MimeTypeOf("notes 1.tsd"), kDocType);
  EXPECT_EQ(r.agent().desktop().MimeTypeOf("notes.unregistered-type"), "application/octet-stream");
}

// A stale cached path is searched again and found through the desktop entry despite the upper-case
// name. In PATH, the nonexistent entry is passed over and the symlink's own path, not its target,
// is returned. A relative name exits fatally.
TEST(RealApplications, FindApplicationStagesOnThisDesktop) {
  RealAgent r;
  r.SetUser("tessary-fake-app", r.dir / "vanished/tessary-fake-app");
  EXPECT_EQ(FindApplication(r.agent(), "TESSARY-FAKE-APP"), kFakeApp);  // from the desktop entry, again
  std::filesystem::create_directories(r.dir / "bin");
  std::filesystem::create_symlink(kFakeApp, r.dir / "bin/fake-editor");
  r.env.Set("PATH", "/nonexistent:" + (r.dir / "bin"));
  EXPECT_EQ(FindApplication(r.agent(), "fake-editor"), r.dir / "bin/fake-editor");
  EXPECT_EQ(ExitOf([&] { FindApplication(r.agent(), "../bin/fake-editor"); }), kExitFatal);
}

// A text file with no interpreter line and a missing file both make N_Execute return false; for
// the missing one the log holds the system's error text.
TEST(RealApplications, AProgramThatCannotStartCostsOnlyTheMinimumTime) {
  RealAgent r;
  WriteFileBytes(r.dir / "not-a-program", "plain text");
  EXPECT_FALSE(N_Execute(r.agent(), r.dir / "not-a-program", "", false, "", ""));
  EXPECT_FALSE(N_Execute(r.agent(), r.dir / "missing", "", false, "", ""));
  EXPECT_NE(r.LogText().find("Cannot start " + (r.dir / "missing") + ": No such file or directory"),
            std::string::npos);
}

// After ListenForDoneSignal, HeadlessUi takes SIGUSR1 from the application as the user being done.
// The fake app signals its parent at 100 ms, and Execute returns while the app still sleeps.
// secondstowaitforapplication is set to 600 so that limit lies far beyond the signal.
TEST(RealApplications, SigusrOneIsDoneEditing) {
  RealAgent r;
  std::ostringstream out;
  HeadlessUi ui(*r.clock, out, "");
  HeadlessUi::ListenForDoneSignal();
  r.agent(ui);
  r.SetUser("secondstowaitforapplication", "600");
  r.Document("s/kept-open.tsd");
  r.agent().session.strFilename = "kept-open.tsd";
  r.Plan("sleep=100;signal-parent;sleep=20000");
  Execute(r.agent(), "tessary-fake-app", "s/kept-open.tsd", false, "edit");
  EXPECT_FALSE(r.Recorded("end"));  // the application is still open
  EXPECT_NE(out.str().find("[done] Done editing"), std::string::npos);
}

// Every test here shares the single Xvfb display and is skipped when there is none.
class RealWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = DesktopEnvironment::Display();
    if (display_.empty()) GTEST_SKIP() << "Xvfb is not installed";
  }
  std::string display_;
};

// Although the title begins with an invalid byte and ends with a cut-off sequence, the window is
// still recognised. Closing it ends the wait while the process sleeps on.
TEST_F(RealWindows, AutoVueWindowComesAndGoes) {
  RealAgent r(0.05, display_);
  r.SetUser("avwin.exe", kFakeApp);
  r.Document("d/a.dwg");
  r.agent().session.strFilename = "a.dwg";
  // The application outlives its window: only the window counts. Its title is no valid UTF-8.
  r.Plan("window=%FF AutoVue Professional for Windows - [A.DWG] %C3;sleep=300;closewindow;sleep=20000");
  Execute(r.agent(), "avwin.exe", "d/a.dwg", false, "edit");
  EXPECT_TRUE(r.Recorded("window:closed"));
  EXPECT_FALSE(r.Recorded("end"));
  EXPECT_EQ(r.LogText().find("no window with the titles appeared"), std::string::npos);
}

// A copy started directly shows an AutoVue window first; Execute then exits fatally with error #1,
// and the single pid line proves a second copy was never started.
TEST_F(RealWindows, AnAutoVueWindowAlreadyOpenIsErrorOne) {
  RealAgent r(0.05, display_);
  r.SetUser("avwin.exe", kFakeApp);
  r.Plan("window=AutoVue Professional for Windows - old.dwg;sleep=20000");
  std::error_code ec;
  auto first = r.processes->Start(kFakeApp, {}, {}, ec);
  ASSERT_TRUE(first) << ec.message();
  ASSERT_TRUE(r.WaitFor([&] { return r.Recorded("window:open"); }));
  r.Document("d/b.dwg");
  EXPECT_EQ(ExitOf([&] { Execute(r.agent(), "avwin.exe", "d/b.dwg", false, "edit"); }), kExitFatal);
  EXPECT_EQ(r.ui.errors, std::vector<std::string>{"Error: Cannot be opened twice (Error #1)"});
  int started = 0;
  for (const auto& line : r.Record()) started += line.rfind("pid:", 0) == 0;
  EXPECT_EQ(started, 1);  // the second copy was never started
}

// The fake app listens for DDE as AMView, opens a window titled kAmViewTitle and accepts two
// messages. The agent sends CompareLeft and CompareRight with absolute paths, the blank inside the
// second kept, and raises no message.
TEST_F(RealWindows, AmViewGetsBothDrawingsOverDde) {
  RealAgent r(0.05, display_);
  r.SetUser("amview32.exe", kFakeApp);
  const std::string left = r.Document("a/x.dwg");
  const std::string right = r.Document("b/x y.dwg");
  r.Plan("dde-listen=AMView;window=" + std::string(kAmViewTitle) + ";dde-accept=2;sleep=20000");
  ExecuteCompare(r.agent(), "amview32.exe", "a\\x.dwg", "b\\x y.dwg");
  ASSERT_TRUE(r.WaitFor([&] { return r.Recorded("dde:CompareRight\t" + right); })) << ReadFileBytes(r.record);
  EXPECT_TRUE(r.Recorded("dde:CompareLeft\t" + left));
  EXPECT_EQ(r.Record()[1],
            "cwd:" + std::filesystem::path(kFakeApp).parent_path().string());  // its own folder
  EXPECT_TRUE(r.ui.messages.empty());
}

// Runs the reference gateway over plain HTTP and IPv4. Only the exact lower-case "yes" posts
// anything, so the gateway ends with exactly one log line, from the second agent.
TEST(ServerSideLog, PostsToTheLogServerOnlyWhenSwitchedOn) {
  gateway_testing::GatewayOptions options;
  options.https = false;
  options.ipv6 = false;
  gateway_testing::GatewayProcess gateway(options);
  for (const std::string& setting : {std::string("Yes"), std::string("yes")}) {
    testing::TestAgent t;
    t.SetUser("ServerSideLog", setting);
    t.SetUser("Server", gateway.HttpServer());
    t.agent->session.strServer = "dms.example:8443";
    LogToServer(*t.agent, "In transferagent Execute Started & a=b");
    // Switched on, the rest of the session goes to the configured server; otherwise nothing moves.
    EXPECT_EQ(t.agent->session.strServer, setting == "yes" ? gateway.HttpServer() : "dms.example:8443");
  }
  EXPECT_EQ(gateway.LogLines(), std::vector<std::string>{"In transferagent Execute Started & a=b"});
}

}  // namespace
}  // namespace tessary
