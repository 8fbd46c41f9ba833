// The interpreter on fake ports: each command's effect, the order of steps, the parameters a step
// reads and the steps that end the program.
#include "scripts/interpreter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/working_folder.h"
#include "scripts/script_source.h"
#include "scripts/script_text.h"
#include "support/sandbox.h"
#include "transfer/md5.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::ExitOf;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

using Script = testing::ScriptPairs;

// Every test runs with extended debug logging to a file, language "uk", and a fake process runner.
class Interpreter : public ::testing::Test {
 protected:
  Interpreter() {
    t.SetUser("Language", "uk");
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.SetUser("DebugExtended", "yes");
    // Each started process takes 1000 ms on the fake clock.
    t.processes.run_ms = 1000;
  }
  Agent& agent() { return *t.agent; }
  void Run(const Script& pairs) {
    ParseScript(agent(), testing::ScriptText(pairs));
    ExecuteAdvanced(agent());
  }
  std::string Log() { return ReadFileBytes(t.dir / "debug.log"); }
  // A substring search, so expected lines can check the "\r\n" endings as well.
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }

  testing::TestAgent t;
};

TEST_F(Interpreter, StepsRunInNumericOrderAndUnknownWordsDoNothing) {
  Run({{"10001_command", "caption"},
       {"10001_message", "never"},
       {"12_command", "caption"},
       {"12_message", "twelve"},
       {"3_command", "caption"},
       {"3_message", "first"},
       {"3_message", "three"},
       {"5_command", "Caption"},
       {"5_message", "wrong case"},
       {"7_command", "no-such-command"}});
  // Steps run by number, so 3 comes before 12 even though "12" sorts first as text. Of the two
  // 3_message values, the later one, "three", is used. Step 10001 never runs though its command is
  // valid, and "Caption" in the wrong case does nothing.
  EXPECT_EQ(t.ui.statuses, (std::vector<std::string>{"three", "twelve"}));
  // Both log lines carry the command word and its step number.
  EXPECT_TRUE(Logged("Debug: Before ExecuteCommand caption 3\r\n"));
  EXPECT_TRUE(Logged("DebugExtended: After ExecuteCommand no-such-command 7\r\n"));
  EXPECT_TRUE(Logged("DebugExtended: ExcecuteAdvanded Started\r\n"));
  EXPECT_TRUE(Logged("DebugExtended: ExecuteAdvanced Ended\r\n"));
}

TEST_F(Interpreter, SleepIsKeptBetweenATenthOfASecondAndTenSeconds) {
  for (const auto& [ms, slept] : std::vector<std::pair<std::string, int64_t>>{
           {"20", 100}, {"250", 250}, {"50000", 10000}, {" -5", 100}}) {
    testing::TestAgent a;
    ParseScript(*a.agent, testing::ScriptText(Script{{"1_command", "sleep"}, {"1_ms", ms}}));
    ExecuteAdvanced(*a.agent);
    EXPECT_EQ(a.clock.TotalSlept(), slept) << ms;
  }
  for (const std::string ms : {"", "1.5", "abc"}) {
    testing::TestAgent a;
    ParseScript(*a.agent, testing::ScriptText(Script{{"1_command", "sleep"}, {"1_ms", ms}}));
    // An empty, fractional or non-numeric value throws ConversionError instead of falling back to
    // a default.
    EXPECT_THROW(ExecuteAdvanced(*a.agent), ConversionError) << ms;
  }
}

TEST_F(Interpreter, WindowAndDialogCommands) {
  // Answers are used in order: the first ask gets "ok" and the second "cancel".
  t.ui.answers = {"ok", "cancel"};
  ParseScript(agent(), testing::ScriptText(Script{{"1_command", "hide"},
                                                  {"1_message", std::string(70, 'w')},
                                                  {"2_command", "show"},
                                                  {"3_command", "showmessage"},
                                                  {"3_message", "Read me"},
                                                  {"4_command", "ask"},
                                                  {"4_message", "Go on?"},
                                                  {"5_command", "caption"},
                                                  {"5_message", "asked once"},
                                                  {"6_command", "ask"},
                                                  {"6_message", "Really?"},
                                                  {"7_command", "caption"},
                                                  {"7_message", "never shown"}}));
  // Anything but OK ends the program at once, quietly: the user chose to stop.
  EXPECT_EQ(ExitOf([&] { ExecuteAdvanced(agent()); }), kExitOk);
  EXPECT_TRUE(t.ui.errors.empty());
  // hide puts its 70-character message into the tray tip cut to 63 characters.
  EXPECT_EQ(t.ui.tray_tips, std::vector<std::string>{std::string(63, 'w')});
  EXPECT_EQ(t.ui.tray_removed, 1);
  // show removes the tray icon and puts the window back on-screen.
  EXPECT_TRUE(t.ui.window_visible);
  EXPECT_EQ(t.ui.window_left, kOnScreenLeft);
  EXPECT_EQ(t.ui.messages, std::vector<std::string>{"Read me"});
  EXPECT_EQ(t.ui.confirmations, (std::vector<std::string>{"Go on?", "Really?"}));
  // Only the caption between the two asks is shown; step 7 never runs after the cancel.
  EXPECT_EQ(t.ui.statuses, std::vector<std::string>{"asked once"});
}

TEST_F(Interpreter, DosReadsItsLineWithoutUnderscoreAndRunsItThroughTheShell) {
  const std::string work = GetWorkingFolder(agent());
  // The parameter is read from "5line"; the value under "5_line" is ignored.
  Run({{"5_command", "dos"}, {"5_line", "wrong"}, {"5line", "cp temp::a.txt \"temp::b c.txt\""}});
  ASSERT_EQ(t.processes.started.size(), 1u);
  EXPECT_EQ(t.processes.started[0].program, "/bin/sh");
  // "temp::" is replaced even inside quotes, and the whole line reaches /bin/sh as the one
  // argument after -c.
  EXPECT_EQ(t.processes.started[0].args,
            (std::vector<std::string>{"-c", "cp " + work + "a.txt \"" + work + "b c.txt\""}));
  EXPECT_EQ(t.clock.now_ms(), 7000);  // the shell's 1 s, then the minimum application time
}

TEST_F(Interpreter, ExecuteFindsTheProgramAndSplitsItsParametersWithoutAShell) {
  WriteFileBytes(t.dir / "bin/tool", "#!/bin/sh\n");
  // The executable name is looked up as a user setting that holds the program's path.
  t.SetUser("tool.exe", t.dir / "bin/tool");
  const std::string work = GetWorkingFolder(agent());
  Run({{"1_command", "execute"},
       {"1_executable", "tool.exe"},
       {"1_params", "/x \"temp::in put.doc\" $(id)"},
       {"1_title1", "dontwait"}});
  ASSERT_EQ(t.processes.started.size(), 1u);
  EXPECT_EQ(t.processes.started[0].program, t.dir / "bin/tool");
  // Parameters split at spaces and quotes group words. "temp::" is resolved, and "$(id)" arrives
  // literally because no shell is involved.
  EXPECT_EQ(t.processes.started[0].args, (std::vector<std::string>{"/x", work + "in put.doc", "$(id)"}));
  EXPECT_FALSE(t.processes.started[0].hidden);

  // A fresh agent has no setting for nowhere.exe, so the program ends fatally with this exact
  // message.
  testing::TestAgent missing;
  missing.SetUser("Language", "uk");
  ParseScript(*missing.agent,
              testing::ScriptText(Script{{"1_command", "execute"}, {"1_executable", "nowhere.exe"}}));
  EXPECT_EQ(ExitOf([&] { ExecuteAdvanced(*missing.agent); }), kExitFatal);
  EXPECT_EQ(missing.ui.errors,
            std::vector<std::string>{"Error: Cannot find application nowhere.exe  (Error #7)"});
}

TEST_F(Interpreter, StartOpensTheDocumentInItsDefaultApplication) {
  // "%f" in the default command is replaced by the document.
  t.desktop.default_command = {"viewer", "--open", "%f"};
  // The document reaches the program as one argument: quotes would become part of its name.
  t.SetUser("QuotedDownloadPath", "yes");
  agent().session.SelectedFolder = t.dir / "chosen";
  const std::string doc = t.dir / "chosen/plan.pdf";
  WriteFileBytes(doc, "pdf");
  Run({{"1_command", "start"}, {"1_doc", "selected::\\plan.pdf"}});
  ASSERT_EQ(t.processes.started.size(), 1u);
  EXPECT_EQ(t.processes.started[0].program, "viewer");
  // The document's path is passed as one argument, without quotes.
  EXPECT_EQ(t.processes.started[0].args, (std::vector<std::string>{"--open", doc}));
  EXPECT_EQ(t.ui.statuses, std::vector<std::string>{"Waiting..."});
  // The tray tip is cut to 63 characters.
  EXPECT_EQ(t.ui.tray_tips, std::vector<std::string>{("Waiting for " + doc).substr(0, 63)});
  EXPECT_EQ(t.ui.tray_removed, 1);
  // Without a first title nothing is waited for but the minimum application time.
  EXPECT_TRUE(Logged("Title1=dontwait Title2=\r\n"));
  EXPECT_EQ(t.clock.now_ms(), 7000);

  // "doc" as the first title: the window wait looks for the document's path.
  Run({{"1_command", "start"}, {"1_doc", doc}, {"1_title1", "doc"}, {"1_title2", "Viewer"}});
  EXPECT_TRUE(Logged("Title1=" + doc + " Title2=Viewer\r\n"));
  // A document that is not there starts nothing.
  Run({{"1_command", "start"}, {"1_doc", "temp::missing.pdf"}});
  // The missing document starts nothing, so the count stays at the two processes of the earlier
  // runs.
  EXPECT_EQ(t.processes.started.size(), 2u);
}

TEST_F(Interpreter, ShellVerbsOpenAndPrint) {
  t.desktop.default_command = {"viewer", "%f"};
  const std::string work = GetWorkingFolder(agent());
  WriteFileBytes(work + "p/a.doc", "printed");
  WriteFileBytes(work + "p/a.doc_check", MD5Print(MD5String("printed")));
  WriteFileBytes(work + "p/edited.doc", "edited, never sent");
  WriteFileBytes(work + "p/edited.doc_check", MD5Print(MD5String("as downloaded")));
  Run({{"1_command", "shellexecute_hide"},
       {"1_doc", "temp::\\p\\a.doc"},
       {"1_operation", "print"},
       {"2_command", "shellexecute_hide"},
       {"2_doc", "temp::\\p\\edited.doc"},
       {"2_operation", "print"},
       {"3_command", "shellexecute_showmax"},
       {"3_doc", "temp::p\\a.doc"},
       {"4_command", "shellexecute_showmax"},
       {"4_doc", "temp::p\\a.doc"},
       {"4_operation", "runas"}});
  // Steps 1 to 3 each start a process; step 4's runas starts none.
  ASSERT_EQ(t.processes.started.size(), 3u);
  EXPECT_EQ(t.processes.started[0].program, "lp");
  // print goes to lp with the document as its only argument, hidden.
  EXPECT_EQ(t.processes.started[0].args, std::vector<std::string>{work + "p/a.doc"});
  EXPECT_TRUE(t.processes.started[0].hidden);
  EXPECT_EQ(t.processes.started[2].program, "viewer");
  EXPECT_FALSE(t.processes.started[2].hidden);
  // After printing the check file goes, unless the copy holds edits that never reached the server.
  EXPECT_FALSE(fs::exists(work + "p/a.doc_check"));
  EXPECT_TRUE(fs::exists(work + "p/edited.doc_check"));
  EXPECT_TRUE(Logged("weggegooid check doc=" + work + "p/a.doc_check operation=print"));
  EXPECT_EQ(t.clock.sleeps(), (std::vector<int64_t>{2000, 2000}));  // no waiting on the programs
  EXPECT_TRUE(Logged("shellexecute_showmax: the operation runas is not supported"));
}

TEST_F(Interpreter, FileCommandsTakeTheirParameters) {
  const std::string work = GetWorkingFolder(agent());
  WriteFileBytes(work + "a.txt", "a");
  WriteFileBytes(work + "tree/b.txt", "b");
  fs::create_directories(t.dir / "cwd/abcd");
  fs::create_directories(t.dir / "cwd/abcde");
  const fs::path cwd = fs::current_path();
  fs::current_path(t.dir / "cwd");
  Run({{"1_command", "copyfile"},
       {"1_from", "temp::a.txt"},
       {"1_to", "temp::copy\\a.txt"},
       {"2_command", "copydir"},
       {"2_from", "temp::tree"},
       {"2_to", "temp::tree2"},
       {"3_command", "deletedir"},
       {"3_dir", "temp::tree"},
       {"4_command", "deletedir"},
       {"4_dir", "abcd/"},  // five characters: never removed
       {"5_command", "deletedir"},
       {"5_dir", "abcde/"}});
  fs::current_path(cwd);
  EXPECT_EQ(ReadFileBytes(work + "copy/a.txt"), "a");
  EXPECT_EQ(ReadFileBytes(work + "tree2/b.txt"), "b");
  // copyfile made the missing "copy" folder, copydir copied the tree, and deletedir then removed
  // the original.
  EXPECT_FALSE(fs::exists(work + "tree"));
  EXPECT_TRUE(fs::exists(t.dir / "cwd/abcd"));
  // The five-character "abcd/" stays, while the six-character "abcde/" is removed.
  EXPECT_FALSE(fs::exists(t.dir / "cwd/abcde"));
}

TEST_F(Interpreter, OpenCommandsAndCompare) {
  WriteFileBytes(t.dir / "bin/app", "#!/bin/sh\n");
  t.SetUser("app.exe", t.dir / "bin/app");
  t.SetUser("avwin.exe", t.dir / "bin/app");
  const std::string work = GetWorkingFolder(agent());
  WriteFileBytes(work + "d/v.doc", "v");
  WriteFileBytes(t.dir / "local/e.doc", "e");
  Run({{"1_command", "view"},
       {"1_executable", "app.exe"},
       {"1_dir", "\\d\\"},
       {"1_file", "v.doc"},
       {"2_command", "edit_local"},
       {"2_executable", "app.exe"},
       {"2_dir", t.dir / "local/"},
       {"2_file", "e.doc"},
       {"3_command", "compare"},
       {"3_executable", "avwin.exe"},
       {"3_dir1", "a\\"},
       {"3_file1", "x.dwg"},
       {"3_dir2", "b\\"},
       {"3_file2", "x.dwg"}});
  ASSERT_EQ(t.processes.started.size(), 3u);
  // view's dir "\d\" is taken below the working folder.
  EXPECT_EQ(t.processes.started[0].args, std::vector<std::string>{work + "d/v.doc"});
  // edit_local uses its dir as given.
  EXPECT_EQ(t.processes.started[1].args, std::vector<std::string>{t.dir / "local/e.doc"});
  // compare writes avwin.scr into the working folder with a "\r\n" between its two commands, both
  // files taken below the working folder.
  EXPECT_EQ(ReadFileBytes(work + "avwin.scr"),
            "FILE OPEN " + work + "a/x.dwg\r\nCOMPARE " + work + "b/x.dwg");
}

TEST_F(Interpreter, SetSettingInitialisesTheUsersSettingsOnce) {
  t.SetMachine("Caching", "no");
  Run({{"1_command", "setsetting"},
       {"1_setting", "secondstowaitforapplication"},
       {"1_value", "3"},
       {"2_command", "setsetting"},
       {"2_setting", "Caching"},
       {"2_value", "no"}});
  // The first setsetting also wrote init=yes and Language=Nederlands to the user hive.
  EXPECT_EQ(t.user.Read(kSettingsKey, "init"), "yes");
  EXPECT_EQ(t.user.Read(kSettingsKey, "Language"), "Nederlands");
  EXPECT_EQ(t.user.Read(kSettingsKey, "secondstowaitforapplication"), "3");
  EXPECT_EQ(t.user.Read(kSettingsKey, "Caching"), "no");
  // The user hive's "no" is what ReadSetting returns; the machine hive also holds "no" for
  // Caching.
  EXPECT_EQ(agent().settings.ReadSetting("Caching"), "no");
}

TEST_F(Interpreter, SelectDirectoryOrExit) {
  t.env.Set("XDG_DATA_HOME", t.dir / "appdata");
  t.env.Set("PROJECTS", "/srv/projects");
  // The fake answers serve the folder dialogs too, and each confirmation records title|start
  // folder|current choice.
  t.ui.answers = {t.dir / "first", t.dir / "second", "cancel"};
  Run({{"1_command", "selectdirectoryorexit"},
       {"1_startdir", "%APPDATA%\\Reports"},
       {"1_title", "Where?"},
       {"2_command", "selectdirectoryorexit"},
       {"2_startdir", "%projects"},
       {"2_title", "And now?"}});
  // %APPDATA% becomes XDG_DATA_HOME. The second dialog is given the first choice as its current
  // one.
  EXPECT_EQ(t.ui.confirmations,
            (std::vector<std::string>{"Where?|" + (t.dir / "appdata") + "\\Reports|",
                                      "And now?|/srv/projectsprojects|" + (t.dir / "first")}));
  EXPECT_EQ(agent().session.SelectedFolder, t.dir / "second");

  // Only the "cancel" answer is left for this run.
  ParseScript(agent(), testing::ScriptText({{"1_command", "selectdirectoryorexit"},
                                            {"2_command", "caption"},
                                            {"2_message", "never"}}));
  EXPECT_EQ(ExitOf([&] { ExecuteAdvanced(agent()); }), kExitOk);
  // With no title and no start folder, the dialog gets an empty title and ".", with the last
  // choice as current. Cancelling exits with kExitOk, keeps SelectedFolder, and never runs step 2.
  EXPECT_EQ(t.ui.confirmations.back(), "|.|" + (t.dir / "second"));
  EXPECT_EQ(agent().session.SelectedFolder, t.dir / "second");
  EXPECT_TRUE(t.ui.statuses.empty());
}

}  // namespace
}  // namespace tessary
