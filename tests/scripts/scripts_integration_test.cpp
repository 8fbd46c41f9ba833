// The real tessary-agent binary runs command scripts: "advanced" from the reference gateway and
// "localadvanced" from a file, headless, with the fake document application as the desktop's
// default application and a stand-in for the print spooler on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "gateway_process.h"
#include "platform/clock.h"
#include "scripts/script_text.h"
#include "support/agent_process.h"
#include "transfer/md5.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using gateway_testing::GatewayOptions;
using gateway_testing::GatewayProcess;
using testing::AgentResult;
using testing::AgentSandbox;
using testing::ReadFileBytes;
using testing::ReadLines;
using testing::ScriptText;
using testing::WriteFileBytes;

// TESSARY_FAKE_APP is a build-time definition. The sandbox registers this program as the opener of
// kDocType and stores it as the "fakeapp.exe" setting, so scripts can launch it by that name.
const std::string kFakeApp = TESSARY_FAKE_APP;
// The MIME type links the ".tsd" glob to the desktop entry that opens with kFakeApp.
const std::string kDocType = "application/x-tessary-doc";

// Every gateway here serves plain HTTP with IPv6 off, so agent runs can use gateway.HttpServer().
GatewayOptions PlainHttp() {
  GatewayOptions options;
  options.https = false;
  options.ipv6 = false;
  return options;
}

// A sandbox whose desktop opens ".tsd" documents in the fake application, whose "lp" records what
// it was asked to print, and whose settings are initialised (a first "setsetting" would otherwise
// write the factory defaults over the test's own).
class ScriptSandbox : public AgentSandbox {
 public:
  // The settings are written before any run. The desktop entry, the MIME glob and mimeapps.list
  // send .tsd files to kFakeApp. The "lp" script appends one "lp:<arg>" line per argument to
  // record.txt. kFakeApp is told to record into that same file, so one file collects what both
  // were asked to do.
  ScriptSandbox() {
    SetSetting("init", "yes");
    SetSetting("fakeapp.exe", kFakeApp);
    const testing::TempDir& d = dir();
    WriteFileBytes(d / "data/applications/tessary-fake-office.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fake Office\nExec=" + kFakeApp +
                       " --open %f\nMimeType=" + kDocType + ";\n");
    WriteFileBytes(d / "data/mime/globs2", "50:" + kDocType + ":*.tsd\n");
    WriteFileBytes(d / "config/mimeapps.list",
                   "[Default Applications]\n" + kDocType + "=tessary-fake-office.desktop\n");
    WriteFileBytes(d / "bin/lp",
                   "#!/bin/sh\nfor a in \"$@\"; do echo \"lp:$a\" >> '" + (d / "record.txt") + "'; done\n");
    // Without the execute bit, lookup through PATH cannot run the script.
    chmod((d / "bin/lp").c_str(), 0755);
    // d/bin comes first, so this lp is found before any system one.
    SetEnv("PATH", (d / "bin") + ":/usr/bin:/bin");
    SetEnv("XDG_DATA_DIRS", d / "share");
    // Record() and Recorded() read the "arg:" lines this plan makes kFakeApp write, alongside lp's
    // "lp:" lines.
    SetEnv("TESSARY_FAKE_APP_PLAN", "record=" + (d / "record.txt"));
  }
  // "temp::" in scripts resolves into this folder: "temp::in\\report.tsd" becomes Work() +
  // "in/report.tsd", with backslashes turned into slashes.
  std::string Work() { return WorkingFolder(); }
  // The trailing slash lets tests append file names. The same string is given as the answer to the
  // folder selection.
  std::string Chosen() { return dir() / "chosen/"; }
  // The file is re-read on every call because programs started by the agent may still be appending
  // to it.
  std::vector<std::string> Record() { return ReadLines(dir() / "record.txt"); }
  // The programs the agent left running write their lines a moment later; the wait goes through a
  // clock, bounded.
  bool Recorded(const std::string& line) {
    // The loop polls up to 500 times, 10 ms apart, about five seconds in all, before giving up
    // with false.
    auto clock = MakeSystemClock(1.0);
    for (int i = 0; i < 500; ++i) {
      for (const auto& l : Record()) {
        if (l == line) return true;
      }
      clock->Sleep(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// The agent prints each UI event as a line such as "[status] Starting". The added newline makes
// the match end where that line ends, so "[message] " matches only an empty message.
bool Printed(const AgentResult& result, const std::string& line) {
  return result.output.find(line + "\n") != std::string::npos;
}

// One script from the gateway runs the local commands in step order, and the checks below follow
// the steps.
TEST(ServerScript, EveryLocalCommandFromTheGateway) {
  GatewayProcess gateway(PlainHttp());
  ScriptSandbox agent;
  const std::string work = agent.Work();
  const std::string chosen = agent.Chosen();
  WriteFileBytes(work + "in/report.tsd", "report");
  WriteFileBytes(work + "in/report.tsd_check", MD5Print(MD5String("report")));  // in step with the server
  WriteFileBytes(work + "in/.hidden", "hidden");
  WriteFileBytes(work + "in/sub/ro.txt", "read-only");
  // The file is read-only, so step 6's deletedir must still remove it.
  chmod((work + "in/sub/ro.txt").c_str(), 0400);
  WriteFileBytes(work + "v/view.tsd", "view me");
  // Step 10 gives 10_doc twice; only the later value is used. %appdata% in step 3 resolves to the
  // sandbox's data folder, as the prompt check shows.
  gateway.SetScript("key-alice", ScriptText({{"1_command", "caption"},
                                             {"1_message", "Starting"},
                                             {"2_command", "setsetting"},
                                             {"2_setting", "DeleteDelay"},
                                             {"2_value", "1"},
                                             {"3_command", "selectdirectoryorexit"},
                                             {"3_startdir", "%appdata%"},
                                             {"3_title", "Save where?"},
                                             {"4_command", "copyfile"},
                                             {"4_from", "temp::in\\report.tsd"},
                                             {"4_to", "selected::report.tsd"},
                                             {"5_command", "copydir"},
                                             {"5_from", "temp::in"},
                                             {"5_to", "selected::copy"},
                                             {"6_command", "deletedir"},
                                             {"6_dir", "temp::in"},
                                             {"7_command", "dos"},
                                             {"7line", "echo ran > temp::dos.txt"},
                                             {"8_command", "execute"},
                                             {"8_executable", "fakeapp.exe"},
                                             {"8_params", "--flag \"temp::x y.tsd\""},
                                             {"9_command", "start"},
                                             {"9_doc", "selected::copy\\report.tsd"},
                                             {"10_command", "shellexecute_hide"},
                                             {"10_doc", "selected::report.tsd"},
                                             {"10_doc", "temp::v\\view.tsd"},
                                             {"10_operation", "print"},
                                             {"11_command", "shellexecute_showmax"},
                                             {"11_doc", "temp::v\\view.tsd"},
                                             {"12_command", "view"},
                                             {"12_executable", "fakeapp.exe"},
                                             {"12_dir", "\\v\\"},
                                             {"12_file", "view.tsd"},
                                             {"13_command", "hide"},
                                             {"13_message", "Working"},
                                             {"14_command", "sleep"},
                                             {"14_ms", "20"},
                                             {"15_command", "show"},
                                             {"16_command", "ask"},
                                             {"16_message", "Go on?"},
                                             {"17_command", "showmessage"},
                                             {"17_message", "All done"}}));
  // The answers are used in order: the chosen folder for step 3's selection, then "ok" for step
  // 16's ask.
  agent.SetEnv("TESSARY_ANSWERS", chosen + ",ok");
  // The arguments pass the "advanced" mode, the gateway address and the session key that the
  // script is stored under.
  const AgentResult result = agent.Run({"x", "428600", "advanced", gateway.HttpServer(), "key-alice"});
  ASSERT_EQ(result.exit_code, 0) << result.output;

  // The script is fetched once, and its request body carries only the session key and the command.
  std::vector<gateway_testing::JournalEntry> requests;
  for (const auto& entry : gateway.Journal()) {
    if (entry.command == "advanced") requests.push_back(entry);
  }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "sessionkey=key-alice&command=advanced");

  EXPECT_TRUE(Printed(result, "[status] Analyzing..."));
  EXPECT_TRUE(Printed(result, "[status] Starting"));
  EXPECT_TRUE(Printed(result, "[select folder] Save where? (in " + agent.dir() / "data" + ")"));
  // "selected::" resolves to the folder chosen in step 3.
  EXPECT_EQ(ReadFileBytes(chosen + "report.tsd"), "report");
  // The folder copy leaves check files and dot names behind.
  EXPECT_EQ(ReadFileBytes(chosen + "copy/sub/ro.txt"), "read-only");
  EXPECT_FALSE(fs::exists(chosen + "copy/report.tsd_check"));
  EXPECT_FALSE(fs::exists(chosen + "copy/.hidden"));
  // The removal took the read-only file and paused a second twice after each of its two folders.
  EXPECT_FALSE(fs::exists(work + "in"));
  // This pattern needs step 2's DeleteDelay=1 to be in effect before step 6: each of the two
  // folders, in and in/sub, shows the count 0 and then 1.
  EXPECT_NE(result.output.find("[status] Waiting (0)...\n[status] Waiting (1)...\n[status] Waiting (0)...\n"
                               "[status] Waiting (1)...\n"),
            std::string::npos);
  // The dos line runs in a shell with "temp::" replaced by the working folder path. echo adds the
  // trailing newline.
  EXPECT_EQ(ReadFileBytes(work + "dos.txt"), "ran\n");
  EXPECT_TRUE(agent.Recorded("arg:--flag"));
  // The quoted parameter stays one argument, space included, after "temp::" is resolved.
  EXPECT_TRUE(agent.Recorded("arg:" + work + "x y.tsd"));
  EXPECT_TRUE(agent.Recorded("arg:" + chosen + "copy/report.tsd"));  // start
  EXPECT_TRUE(agent.Recorded("lp:" + work + "v/view.tsd"));          // the later of two 10_doc pairs
  EXPECT_TRUE(agent.Recorded("arg:" + work + "v/view.tsd"));         // shellexecute_showmax and view
  EXPECT_TRUE(Printed(result, "[tray] Working"));
  EXPECT_TRUE(Printed(result, "[confirm] Go on?"));
  EXPECT_TRUE(Printed(result, "[message] All done"));
  // setsetting persists into registry.ini under the sandbox's config folder.
  EXPECT_NE(ReadFileBytes(agent.dir() / "config/tessary/registry.ini").find("DeleteDelay=1\n"),
            std::string::npos);
  const std::string log = agent.DebugLog();
  EXPECT_NE(log.find("Debug: Advanced: \r\n1_command\r\ncaption\r\n"), std::string::npos);
  // The script text reaches the debug log, but the session key does not.
  EXPECT_EQ(log.find("key-alice"), std::string::npos);
}

// The gateway commands of the journal, in order, without the script request itself.
std::vector<std::string> Commands(GatewayProcess& gateway) {
  std::vector<std::string> commands;
  for (const auto& entry : gateway.Journal()) {
    if (entry.command != "advanced") commands.push_back(entry.command);
  }
  return commands;
}

// The result is the index of the first match, or commands.size() when the command is absent.
size_t PositionOf(const std::vector<std::string>& commands, const std::string& command) {
  return std::find(commands.begin(), commands.end(), command) - commands.begin();
}

TEST(ServerScript, TransferCommandsReserveDownloadSendBackAndRelease) {
  GatewayProcess gateway(PlainHttp());
  GatewayProcess other(PlainHttp());  // the server a "localupload" names
  ScriptSandbox agent;
  const std::string work = agent.Work();
  gateway.PutDocument("\\projects\\a.doc", "as on the server");
  gateway.PutDocument("\\shared\\x.doc", "x");
  gateway.PutDocument("\\shared\\sub\\y.doc", "y");
  WriteFileBytes(agent.dir() / "prepared.doc", "prepared locally");
  gateway.SetScript("key-alice",
                    ScriptText({{"1_command", "lock"},
                                {"1_dir", "\\projects\\"},
                                {"2_command", "download"},
                                {"2_dir", "\\projects\\"},
                                {"2_file", "a.doc"},
                                {"2_subs", "false"},
                                {"3_command", "dos"},
                                {"3line", "printf 'edited by the script' > 'temp::projects/a.doc'"},
                                {"4_command", "upload"},
                                {"4_dir", "\\projects\\"},
                                {"4_file", "a.doc"},
                                {"5_command", "unlock"},
                                {"5_dir", "\\projects\\"},
                                {"6_command", "download"},
                                {"6_dir", "\\shared\\"},
                                {"6_subs", "true"},
                                {"7_command", "copyfile"},
                                {"7_from", agent.dir() / "prepared.doc"},
                                {"7_to", "temp::outbox\\new.doc"},
                                {"8_command", "localupload"},
                                {"8_server", other.HttpServer()},
                                {"8_sourcedir", "\\outbox\\"},
                                {"8_file", "new.doc"},
                                {"8_subs", "false"}}));
  const AgentResult result = agent.Run({"x", "428600", "advanced", gateway.HttpServer(), "key-alice"});
  ASSERT_EQ(result.exit_code, 0) << result.output;

  // The document was reserved before it was fetched and released after it went back.
  const std::vector<std::string> commands = Commands(gateway);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), "tessary_try_to_lock");
  const size_t unlocked = PositionOf(commands, "tessary_unlock");
  size_t uploads = 0;
  // An upload may show up as tessary_upload or tessary_put. Exactly one must occur, and it must
  // come before the unlock.
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i] != "tessary_upload" && commands[i] != "tessary_put") continue;
    ++uploads;
    EXPECT_LT(i, unlocked);
  }
  EXPECT_EQ(uploads, 1u);
  // No lock remains once the run ends.
  EXPECT_TRUE(gateway.Locks().empty());
  EXPECT_TRUE(Printed(result, "[status] Locking..."));
  EXPECT_TRUE(Printed(result, "[status] Unlocking..."));

  EXPECT_EQ(gateway.ReadDocument("\\projects\\a.doc"), "edited by the script");
  // The check file now holds the MD5 of the uploaded content, not of the downloaded one.
  EXPECT_EQ(ReadFileBytes(work + "projects/a.doc_check"), MD5Print(MD5String("edited by the script")));
  EXPECT_EQ(ReadFileBytes(work + "shared/x.doc"), "x");
  EXPECT_EQ(ReadFileBytes(work + "shared/sub/y.doc"), "y");
  // Only the uploaded document produces a signal on this gateway; the downloads produce none.
  ASSERT_EQ(gateway.Signals().size(), 1u);
  EXPECT_EQ(gateway.Signals()[0].file, "\\projects\\a.doc");

  // The prepared file went to the server the step named, and left the working folder.
  EXPECT_EQ(other.ReadDocument("\\outbox\\new.doc"), "prepared locally");
  // Step 8 names its own server, so the main gateway never receives the file.
  EXPECT_FALSE(gateway.ReadDocument("\\outbox\\new.doc"));
  ASSERT_EQ(other.Signals().size(), 1u);
  EXPECT_EQ(other.Signals()[0].file, "\\outbox\\new.doc");
  // localupload deletes the local copy after sending it.
  EXPECT_FALSE(fs::exists(work + "outbox/new.doc"));
}

// A reply of "*" or "ok" holds no field and ends with exit 1. "**" holds one empty name and
// succeeds with no steps. The last reply's step 10001 never runs. Its step 2 has an unclosed
// message, so it shows one empty message.
TEST(ServerScript, RepliesWithoutAScriptAndDamagedScripts) {
  GatewayProcess gateway(PlainHttp());
  ScriptSandbox agent;
  struct Case {
    std::string reply;
    int exit_code;
    std::string printed;
  };
  const Case cases[] = {
      {"*", 1, "[error] Error: Failed to connect to server (Error #10)"},
      {"ok", 1, "[error] Error: Failed to connect to server (Error #10)"},
      {"**", 0, "[status] Analyzing..."},
      // A line break first, stray stars, a step number beyond 10,000 and an unclosed last value.
      {"\n*1_command*caption***1_message*Hi***10001_command*showmessage*2_command*showmessage*2_message", 0,
       "[status] Hi\n[message] "},
  };
  for (const Case& c : cases) {
    // The same gateway and sandbox serve every case; only the stored script changes.
    gateway.SetScript("key-bob", c.reply);
    const AgentResult result = agent.Run({"x", "428600", "advanced", gateway.HttpServer(), "key-bob"});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_TRUE(Printed(result, c.printed)) << result.output;
    // Two empty messages in a row would mean step 10001 ran as well as step 2.
    EXPECT_EQ(result.output.find("[message] \n[message]"), std::string::npos);
  }
}

// The destination passes through a regular file, so every copy fails. The agent tries three times,
// shows the message, exits with 1 and never reaches step 2.
TEST(LocalScript, CopyStillWrongAfterThreeAttemptsEndsTheRun) {
  ScriptSandbox agent;
  WriteFileBytes(agent.Work() + "a.txt", "content");
  WriteFileBytes(agent.dir() / "blocked", "a file where a folder should be");
  const std::string script = agent.dir() / "copy.script";
  WriteFileBytes(script, ScriptText({{"1_command", "copyfile"},
                                     {"1_from", "temp::a.txt"},
                                     {"1_to", agent.dir() / "blocked/a.txt"},
                                     {"2_command", "caption"},
                                     {"2_message", "never"}}));
  const AgentResult result = agent.Run({"x", "428600", "localadvanced", script});
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_TRUE(Printed(
      result, "[message] Cannot copy file " + agent.Work() + "a.txt: maybe disk full or no write access."));
  EXPECT_FALSE(Printed(result, "[status] never"));
  const std::string log = agent.DebugLog();
  for (const std::string attempt : {"1", "2", "3"}) {
    // Each attempt is logged as "Try #" followed by its number, the destination path and then "
    // [".
    EXPECT_NE(log.find("Try #" + attempt + agent.dir() / "blocked/a.txt ["), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("Try #4"), std::string::npos);
}

// An empty file and a missing file end the same way. The cancelled case runs with no
// TESSARY_ANSWERS entry other than "cancel".
TEST(LocalScript, EmptyMissingAndCancelled) {
  ScriptSandbox agent;
  WriteFileBytes(agent.dir() / "empty.script", "");
  for (const std::string name : {"empty.script", "missing.script"}) {
    const AgentResult result = agent.Run({"x", "428600", "localadvanced", agent.dir() / name});
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(Printed(result, "[error] Error: Failed to connect to server (Error #11)")) << result.output;
  }
  // A cancelled folder selection ends the run at once, as the user's choice: no error.
  WriteFileBytes(agent.dir() / "select.script", ScriptText({{"1_command", "selectdirectoryorexit"},
                                                            {"1_title", "Where?"},
                                                            {"2_command", "caption"},
                                                            {"2_message", "never"}}));
  agent.SetEnv("TESSARY_ANSWERS", "cancel");
  const AgentResult cancelled = agent.Run({"x", "428600", "localadvanced", agent.dir() / "select.script"});
  EXPECT_EQ(cancelled.exit_code, 0) << cancelled.output;
  // With no startdir given, the prompt shows ".".
  EXPECT_TRUE(Printed(cancelled, "[select folder] Where? (in .)"));
  EXPECT_FALSE(Printed(cancelled, "[status] never"));
}

// The Server and Key settings supply the address and session key for a local script. The folder is
// first locked by alice.
TEST(LocalScript, StepsTalkToTheConfiguredServerWithTheConfiguredKey) {
  GatewayProcess gateway(PlainHttp());
  ScriptSandbox agent;
  agent.SetSetting("Server", gateway.HttpServer());
  agent.SetSetting("Key", "key-bob");
  gateway.PutDocument("\\projects\\a.doc", "a");
  gateway.SetLock("\\projects\\", "alice");
  const std::string script = agent.dir() / "fetch.script";
  WriteFileBytes(script, ScriptText({{"1_command", "lock"},
                                     {"1_dir", "\\projects\\"},
                                     {"2_command", "download"},
                                     {"2_dir", "\\projects\\"},
                                     {"2_file", "a.doc"},
                                     {"3_command", "unlock"},
                                     {"3_dir", "\\projects\\"}}));

  // Somebody else holds the folder: the user declines to take it over, and nothing more happens.
  agent.SetEnv("TESSARY_ANSWERS", "cancel");
  const AgentResult declined = agent.Run({"x", "428600", "localadvanced", script});
  EXPECT_EQ(declined.exit_code, 0) << declined.output;
  EXPECT_TRUE(Printed(
      declined, "[confirm] The folder \\projects\\ is locked by alice. Do you want to change it anyway?"))
      << declined.output;
  // Declining stops the run right after the lock attempt, so there is no download and no unlock.
  EXPECT_EQ(Commands(gateway), std::vector<std::string>{"tessary_try_to_lock"});
  EXPECT_FALSE(fs::exists(agent.Work() + "projects/a.doc"));

  // Clearing the locks lets the second run take the folder without asking, and clearing the
  // journal leaves only that run's requests.
  gateway.ClearLocks();
  gateway.ClearJournal();
  const AgentResult result = agent.Run({"x", "428600", "localadvanced", script});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(ReadFileBytes(agent.Work() + "projects/a.doc"), "a");
  EXPECT_TRUE(gateway.Locks().empty());
  const auto journal = gateway.Journal();
  ASSERT_GE(journal.size(), 4u);
  // GET requests carry the key in the query string, and other requests start their body with it.
  for (const auto& entry : journal) {
    if (entry.method == "GET") {
      EXPECT_NE(entry.target.find("?sessionkey=key-bob&"), std::string::npos) << entry.target;
    } else {
      EXPECT_EQ(entry.body.find("sessionkey=key-bob&"), 0u) << entry.body;
    }
  }
  // The key reaches requests but never the debug log.
  EXPECT_EQ(agent.DebugLog().find("key-bob"), std::string::npos);
}

// "\\..\\..\\" climbs above the working folder. The step is refused before any request, and the
// run exits with 1 before step 2.
TEST(LocalScript, ATransferOutOfTheWorkingFolderIsRefused) {
  GatewayProcess gateway(PlainHttp());
  ScriptSandbox agent;
  agent.SetSetting("Server", gateway.HttpServer());
  agent.SetSetting("Key", "key-alice");
  gateway.PutDocument("\\a.doc", "a");
  const std::string script = agent.dir() / "climb.script";
  WriteFileBytes(script, ScriptText({{"1_command", "download"},
                                     {"1_dir", "\\..\\..\\"},
                                     {"1_file", "a.doc"},
                                     {"2_command", "caption"},
                                     {"2_message", "never"}}));
  const AgentResult result = agent.Run({"x", "428600", "localadvanced", script});
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_TRUE(Printed(result,
                      "[error] Error: The name leads outside the working folder and is refused: "
                      "\\..\\..\\a.doc"))
      << result.output;
  EXPECT_FALSE(Printed(result, "[status] never"));
  EXPECT_TRUE(Commands(gateway).empty());
  // Both places a climb from the working folder could reach are checked for a stray copy.
  EXPECT_FALSE(fs::exists(agent.dir() / "a.doc"));
  EXPECT_FALSE(fs::exists(agent.dir() / "data/a.doc"));
}

// edit opens the copy in the working folder, while view_local and edit_local open the given
// absolute folder. compare writes avwin.scr and launches the program stored as the "avwin.exe"
// setting, here kFakeApp, with that file.
TEST(LocalScript, OpenCommandsAndCompareStartTheApplications) {
  ScriptSandbox agent;
  agent.SetSetting("avwin.exe", kFakeApp);
  const std::string work = agent.Work();
  const std::string local = agent.dir() / "local/";
  WriteFileBytes(work + "e/e.tsd", "working copy");
  WriteFileBytes(local + "v.tsd", "viewed");
  WriteFileBytes(local + "l.tsd", "edited in place");
  const std::string script = agent.dir() / "open.script";
  WriteFileBytes(script, ScriptText({{"1_command", "edit"},
                                     {"1_executable", "fakeapp.exe"},
                                     {"1_dir", "\\e\\"},
                                     {"1_file", "e.tsd"},
                                     {"2_command", "view_local"},
                                     {"2_executable", "fakeapp.exe"},
                                     {"2_dir", local},
                                     {"2_file", "v.tsd"},
                                     {"3_command", "edit_local"},
                                     {"3_executable", "fakeapp.exe"},
                                     {"3_dir", local},
                                     {"3_file", "l.tsd"},
                                     {"4_command", "compare"},
                                     {"4_executable", "avwin.exe"},
                                     {"4_dir1", "\\a\\"},
                                     {"4_file1", "x.dwg"},
                                     {"4_dir2", "\\b\\"},
                                     {"4_file2", "x.dwg"}}));
  const AgentResult result = agent.Run({"x", "428600", "localadvanced", script});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(agent.Recorded("arg:" + work + "e/e.tsd"));
  EXPECT_TRUE(agent.Recorded("arg:" + local + "v.tsd"));
  EXPECT_TRUE(agent.Recorded("arg:" + local + "l.tsd"));
  EXPECT_EQ(ReadFileBytes(work + "avwin.scr"),
            "FILE OPEN " + work + "a/x.dwg\r\nCOMPARE " + work + "b/x.dwg");
  EXPECT_TRUE(agent.Recorded("arg:" + work + "avwin.scr"));
  // The tray icon's tip holds 63 characters.
  EXPECT_TRUE(Printed(result, ("[tray] Waiting for " + work + "e/e.tsd").substr(0, 70)));
}

TEST(LocalScript, OneMegabyteOfPairs) {
  ScriptSandbox agent;
  // 19,998 parameter pairs of about 50 bytes around one step, and the last step number that runs.
  testing::ScriptPairs pairs;
  // Each pad pair adds "N_pad*" plus 40 bytes and a star, about 50 bytes. 19,998 of them come to
  // about one megabyte, which the ASSERT_GE below checks. With the two step pairs, the script has
  // 20,000 pairs, the most that parse.
  const std::string padding(40, 'p');
  for (int i = 1; i <= 19998; ++i) pairs.emplace_back(std::to_string(i) + "_pad", padding);
  pairs.emplace_back("10000_command", "caption");
  pairs.emplace_back("10000_message", "Done");
  const std::string text = ScriptText(pairs);
  ASSERT_GE(text.size(), 1'000'000u);
  WriteFileBytes(agent.dir() / "big.script", text);
  const AgentResult result = agent.Run({"x", "428600", "localadvanced", agent.dir() / "big.script"});
  EXPECT_EQ(result.exit_code, 0) << result.output.substr(0, 2000);
  EXPECT_TRUE(Printed(result, "[status] Done"));
}

}  // namespace
}  // namespace tessary
