// The local file and folder commands on the real file system of a temporary folder, with the fake
// clock and a recording UI.
#include "scripts/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "files/working_folder.h"
#include "scripts/script_paths.h"
#include "support/sandbox.h"
#include "transfer/md5.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::ExitOf;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Every test shares one TestAgent whose debug log goes to a file in its temporary folder, with
// language "uk" so messages can be compared in English.
class FileCommands : public ::testing::Test {
 protected:
  FileCommands() {
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.SetUser("Language", "uk");
  }
  Agent& agent() { return *t.agent; }
  std::string Work() { return GetWorkingFolder(agent()); }
  // Debug log lines without their time stamps.
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    // substr(22) drops a fixed-width 22-character time stamp; a line shorter than that would throw
    // std::out_of_range.
    for (const auto& line : testing::ReadLines(t.dir / "debug.log")) texts.push_back(line.substr(22));
    return texts;
  }
  int LogCount(const std::string& prefix) {
    int n = 0;
    // rfind(prefix, 0) == 0 is a starts-with test, and the bool adds 0 or 1 to the count.
    for (const auto& text : LogTexts()) n += text.rfind(prefix, 0) == 0;
    return n;
  }
  bool Logged(const std::string& text) { return LogCount(text) > 0; }

  testing::TestAgent t;
};

TEST_F(FileCommands, ScriptPathsStayBelowTheFolderOfTheirPrefix) {
  const std::string work = Work();
  agent().session.SelectedFolder = t.dir / "chosen";
  struct Case {
    std::string text;
    std::optional<std::string> path;
  };
  // "temp::" stands for the working folder. Backslashes become slashes and doubled separators
  // collapse, so "temp::\projects\\a.doc" becomes work + "projects/a.doc". "selected::" works with
  // or without a leading backslash. Any path that climbs above its prefix's folder gives
  // std::nullopt.
  const Case cases[] = {
      {"temp::\\projects\\\\a.doc", work + "projects/a.doc"},
      {"temp::", work},
      {"/x/temp::a", "/x" + work + "a"},  // a prefix in the middle is replaced there too
      {"selected::\\r.doc", t.dir / "chosen/r.doc"},
      {"selected::r.doc", t.dir / "chosen/r.doc"},
      {"/abs/../plain.doc", "/abs/../plain.doc"},  // no prefix: the script names the place itself
      {"temp::..\\..\\.bashrc", std::nullopt},
      {"temp::a/../../b", std::nullopt},
      {"selected::..", std::nullopt},
  };
  // "Test" is the command name that the refusal log lines start with.
  for (const Case& c : cases) EXPECT_EQ(ResolveScriptPath(agent(), c.text, "Test"), c.path) << c.text;
  EXPECT_TRUE(
      Logged("Test refused temp::..\\..\\.bashrc: the path leads out of the folder its prefix stands for"));
  // Commands that do not know "selected::" leave it as it is.
  EXPECT_EQ(ResolveScriptPath(agent(), "selected::x", "Test", false), "selected::x");
  // With no folder selected, "selected::" cannot be resolved at all.
  agent().session.SelectedFolder.clear();
  EXPECT_EQ(ResolveScriptPath(agent(), "selected::x", "Test"), std::nullopt);
  EXPECT_TRUE(Logged("Test refused selected::x: no folder has been selected"));
}

TEST_F(FileCommands, CopyFileRightAtTheFirstAttempt) {
  // Each caching value runs on a fresh TestAgent, so files and recorded UI calls do not carry over
  // between the two.
  for (const std::string caching : {"no", "yes"}) {
    testing::TestAgent a;
    a.SetUser("Language", "uk");
    a.SetUser("Caching", caching);
    // The progress total starts at 100, and copying the 6 bytes of "report" makes the single
    // progress text "106".
    a.agent->gateway.progress.transferred_total = 100;
    const std::string work = GetWorkingFolder(*a.agent);
    WriteFileBytes(work + "in/report.doc", "report");
    ExecuteCopyFile(*a.agent, "temp::\\out\\re$port.doc", "temp::\\in\\report.doc", true);
    // N_CopyFile writes "$" as "_", and that copy is the one checked.
    EXPECT_EQ(ReadFileBytes(work + "out/re_port.doc"), "report") << caching;
    // The delete argument removes the source only when Caching is "no"; with "yes" the source
    // stays.
    EXPECT_EQ(fs::exists(work + "in/report.doc"), caching != "no");
    EXPECT_EQ(a.ui.statuses, std::vector<std::string>{"Processing..."});
    EXPECT_EQ(a.ui.progress_texts, std::vector<std::string>{"106"});
    // The first attempt was right, so there was no pause and no retry.
    EXPECT_EQ(a.clock.TotalSlept(), 0);
    EXPECT_TRUE(a.ui.messages.empty());
  }
  // Without the delete argument the source stays whatever "Caching" says.
  t.SetUser("Caching", "no");
  WriteFileBytes(t.dir / "a.txt", "a");
  ExecuteCopyFile(agent(), t.dir / "b.txt", t.dir / "a.txt", false);
  EXPECT_EQ(ReadFileBytes(t.dir / "a.txt"), "a");
  EXPECT_EQ(ReadFileBytes(t.dir / "b.txt"), "a");
  EXPECT_EQ(LogCount("Try #"), 0);
}

TEST_F(FileCommands, CopyFileStillWrongAfterThreeAttemptsEndsTheProgram) {
  struct Case {
    std::string old_destination;
    std::string message;
  };
  // The two old destinations differ in whether their size matches the 3-byte source: "old" has 3
  // bytes and "much older" has 10. Each case expects its own message.
  const Case cases[] = {
      {"old", "File " + (t.dir / "src.txt") + " not properly copied."},
      {"much older", "Cannot copy file " + (t.dir / "src.txt") + ": maybe disk full or no write access."},
  };
  for (const Case& c : cases) {
    testing::TestAgent a;
    a.SetUser("Language", "uk");
    a.SetUser("Debuglog", a.dir / "debug.log");
    a.SetUser("Caching", "no");
    WriteFileBytes(t.dir / "src.txt", "new");
    const std::string destination = a.dir / "dst.txt";
    WriteFileBytes(destination, c.old_destination);
    // Another program keeps the destination read-only, whatever the agent does to it meanwhile.
    chmod(destination.c_str(), 0400);
    a.clock.on_sleep = [&](int64_t) { chmod(destination.c_str(), 0400); };
    // ExitOf runs the call and gives the exit code carried by the ProcessExit it throws.
    EXPECT_EQ(ExitOf([&] { ExecuteCopyFile(*a.agent, destination, t.dir / "src.txt", true); }), kExitFatal);
    EXPECT_EQ(a.ui.messages, std::vector<std::string>{c.message});
    // Three attempts with a 500 ms pause between each pair: 2 × 500 = 1000 ms.
    EXPECT_EQ(a.clock.TotalSlept(), 1000);  // two pauses of half a second
    EXPECT_EQ(ReadFileBytes(t.dir / "src.txt"), "new");
    const std::string log = ReadFileBytes(a.dir / "debug.log");
    for (const std::string attempt : {"1", "2", "3"}) {
      // Each attempt logs "Try #n" directly followed by the destination, the MD5 of source and
      // destination, and both sizes. tosize stays the old size because no copy ever landed.
      EXPECT_NE(log.find("Try #" + attempt + destination + " [" + MD5Print(MD5String("new")) + "] [" +
                         MD5Print(MD5String(c.old_destination)) +
                         "] : fromsize=3 tosize=" + std::to_string(c.old_destination.size())),
                std::string::npos)
          << log;
    }
  }
}

TEST_F(FileCommands, CopyFileOfAMissingSourceChangesNothing) {
  WriteFileBytes(t.dir / "there.txt", "kept");
  // A missing source leaves an existing destination alone and creates no new one. There is no
  // message and no progress, only a log line.
  ExecuteCopyFile(agent(), t.dir / "there.txt", t.dir / "missing.txt", true);
  ExecuteCopyFile(agent(), t.dir / "new.txt", t.dir / "missing.txt", true);
  EXPECT_EQ(ReadFileBytes(t.dir / "there.txt"), "kept");
  EXPECT_FALSE(fs::exists(t.dir / "new.txt"));
  EXPECT_TRUE(t.ui.messages.empty());
  EXPECT_TRUE(t.ui.progress_texts.empty());
  EXPECT_TRUE(Logged("ExecuteCopyFile: " + (t.dir / "missing.txt") + " does not exist, nothing was copied"));
}

TEST_F(FileCommands, CopyFileOutOfItsPrefixIsRefusedBeforeAnythingIsWritten) {
  WriteFileBytes(t.dir / "secret.txt", "secret");
  // An escaping destination ends the program with an error before anything is copied.
  EXPECT_EQ(ExitOf([&] { ExecuteCopyFile(agent(), "temp::..\\..\\stolen.txt", t.dir / "secret.txt", true); }),
            kExitFatal);
  EXPECT_EQ(t.ui.errors,
            std::vector<std::string>{"Error: The script names an invalid path: temp::..\\..\\stolen.txt"});
  // Neither place the climbing path could lead to gets the file.
  EXPECT_FALSE(fs::exists(t.dir / "data/stolen.txt"));
  EXPECT_FALSE(fs::exists(t.dir / "stolen.txt"));
}

TEST_F(FileCommands, CopyDirLeavesDotNamesAndCheckFilesBehind) {
  const std::string src = t.dir / "src/";
  for (const std::string name :
       {"report.doc", "report.doc_check", ".hidden", "sub/deep/x.txt", ".git/config", "sub/y.doc_check"}) {
    WriteFileBytes(src + name, "<" + name + ">");
  }
  agent().session.SelectedFolder = t.dir / "chosen";
  // The "selected::" destination is made below SelectedFolder.
  ExecuteCopyDir(agent(), "selected::\\copy", src);
  std::vector<std::string> copied;
  for (const auto& entry : fs::recursive_directory_iterator(t.dir / "chosen/copy")) {
    if (entry.is_regular_file()) copied.push_back(fs::relative(entry.path(), t.dir / "chosen/copy").string());
  }
  std::sort(copied.begin(), copied.end());
  // Names starting with a dot, for files and folders alike (.git), and files ending in _check are
  // skipped at every depth.
  EXPECT_EQ(copied, (std::vector<std::string>{"report.doc", "sub/deep/x.txt"}));
  EXPECT_EQ(ReadFileBytes(t.dir / "chosen/copy/sub/deep/x.txt"), "<sub/deep/x.txt>");
  // The log line names the destination first and the source second.
  EXPECT_TRUE(Logged("ExecuteCopyDir start copyfile - " + (t.dir / "chosen/copy/") + "report.doc - " + src +
                     "report.doc"));
}

TEST_F(FileCommands, CopyDirIntoItsOwnTreeIsRefused) {
  WriteFileBytes(t.dir / "tree/a.txt", "a");
  // The destination lies inside the source tree, so a copy would walk into its own output. Nothing
  // is copied and the refusal is logged.
  ExecuteCopyDir(agent(), t.dir / "tree/inner", t.dir / "tree");
  EXPECT_FALSE(fs::exists(t.dir / "tree/inner/a.txt"));
  EXPECT_TRUE(
      Logged("ExecuteCopyDir refused " + (t.dir / "tree/inner/") + ": it lies inside " + (t.dir / "tree")));
}

TEST_F(FileCommands, CopyDirToAFolderThatCannotBeMadeEndsTheProgram) {
  WriteFileBytes(t.dir / "src/a.txt", "a");
  WriteFileBytes(t.dir / "blocked", "a file where the folder should be");
  // A regular file stands where a parent folder of the destination must go. That ends the program,
  // and the message names the destination with a trailing slash.
  EXPECT_EQ(ExitOf([&] { ExecuteCopyDir(agent(), t.dir / "blocked/copy", t.dir / "src"); }), kExitFatal);
  EXPECT_EQ(t.ui.messages, std::vector<std::string>{"ExecuteCopyDir: Could not create directory " +
                                                    (t.dir / "blocked/copy/") + "."});
}

TEST_F(FileCommands, DeleteDirectoryRemovesEverythingAndNeverFollowsALink) {
  t.SetUser("DeleteDelay", "2");
  const std::string work = Work();
  const std::string tree = work + "old/";
  WriteFileBytes(tree + "ro.doc", "read-only");
  chmod((tree + "ro.doc").c_str(), 0400);
  WriteFileBytes(tree + ".hidden/h.txt", "h");
  WriteFileBytes(tree + "sub/s.txt", "s");
  // The tree is still expected to be gone, so the delete must get past a read-only file and a
  // folder it cannot write into.
  chmod((tree + "sub").c_str(), 0500);  // a folder without write access
  WriteFileBytes(t.dir / "outside/keep.txt", "keep");
  chmod((t.dir / "outside/keep.txt").c_str(), 0400);
  // Both links must be removed as links: keep.txt keeps its content and stays read-only, so
  // nothing went through them.
  symlink((t.dir / "outside").c_str(), (tree + "folder-link").c_str());
  symlink((t.dir / "outside/keep.txt").c_str(), (tree + "file-link").c_str());

  ExecuteDeleteDirectory(agent(), "temp::\\old");
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(ReadFileBytes(t.dir / "outside/keep.txt"), "keep");
  EXPECT_EQ(fs::status(t.dir / "outside/keep.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_TRUE(t.ui.messages.empty());
  // Three folders removed, each followed by Waiting (0)... to Waiting (2)..., a second each.
  const std::vector<std::string> pause = {"Waiting (0)...", "Waiting (1)...", "Waiting (2)..."};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pause.begin(), pause.end());
  EXPECT_EQ(t.ui.statuses, expected);
  // Three folders, each followed by three one-second waits: 3 × 3 × 1000 = 9000 ms.
  EXPECT_EQ(t.clock.TotalSlept(), 9000);
  EXPECT_EQ(LogCount("ExecuteDeleteDirectory Ended"), 0);  // extended lines are off
}

TEST_F(FileCommands, DeleteDirectoryOfNothingOrALink) {
  t.SetUser("DeleteDelay", "1");
  t.SetUser("DebugExtended", "yes");
  // A missing folder waits for nothing and logs no end line, even with extended logging on.
  ExecuteDeleteDirectory(agent(), "temp::\\no such folder");
  ExecuteDeleteDirectory(agent(), "temp::..\\..\\outside");
  EXPECT_TRUE(t.ui.statuses.empty());
  EXPECT_EQ(LogCount("DebugExtended: ExecuteDeleteDirectory Ended"), 0);
  EXPECT_TRUE(
      Logged("ExecuteDeleteDirectory refused temp::..\\..\\outside: the path leads out of the folder its "
             "prefix stands for"));

  WriteFileBytes(t.dir / "outside/keep.txt", "keep");
  symlink((t.dir / "outside").c_str(), (t.dir / "named-link").c_str());
  // Even with a trailing backslash, the link itself is removed and its target is kept. One removal
  // with DeleteDelay 1 gives the two waits 0 and 1, and the end line is logged once.
  ExecuteDeleteDirectory(agent(), t.dir / "named-link\\");
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.dir / "named-link")));
  EXPECT_EQ(ReadFileBytes(t.dir / "outside/keep.txt"), "keep");
  EXPECT_EQ(t.ui.statuses, (std::vector<std::string>{"Waiting (0)...", "Waiting (1)..."}));
  EXPECT_EQ(LogCount("DebugExtended: ExecuteDeleteDirectory Ended"), 1);

  // A file named as the folder is no folder: it stays.
  WriteFileBytes(t.dir / "plain.txt", "file");
  // Nothing is deleted and the user is told, with the path given a trailing slash.
  ExecuteDeleteDirectory(agent(), t.dir / "plain.txt");
  EXPECT_EQ(ReadFileBytes(t.dir / "plain.txt"), "file");
  EXPECT_EQ(t.ui.messages,
            std::vector<std::string>{"Directory " + (t.dir / "plain.txt/") + " can not be deleted"});
}

// A check file holds the MD5 of the copy as downloaded. edited.doc no longer matches its hash, so
// it and its check file stay, while synced.doc matches and both of its files go. The folder is
// then not empty, which gives the message.
TEST_F(FileCommands, DeleteDirectoryKeepsACopyWhoseEditsNeverReachedTheServer) {
  const std::string folder = Work() + "projects/";
  WriteFileBytes(folder + "edited.doc", "edited after the download");
  WriteFileBytes(folder + "edited.doc_check", MD5Print(MD5String("as downloaded")));
  WriteFileBytes(folder + "synced.doc", "synced");
  WriteFileBytes(folder + "synced.doc_check", MD5Print(MD5String("synced")));
  ExecuteDeleteDirectory(agent(), "temp::projects");
  EXPECT_EQ(ReadFileBytes(folder + "edited.doc"), "edited after the download");
  EXPECT_TRUE(fs::exists(folder + "edited.doc_check"));
  EXPECT_FALSE(fs::exists(folder + "synced.doc"));
  EXPECT_FALSE(fs::exists(folder + "synced.doc_check"));
  EXPECT_EQ(t.ui.messages, std::vector<std::string>{"Directory " + folder + " can not be deleted"});
  EXPECT_TRUE(Logged("DeleteFiles kept " + folder + "edited.doc: its edits have not reached the server"));
}

TEST_F(FileCommands, DeleteFilesTakesTheFilesOfOneFolderThatMatch) {
  const std::string folder = t.dir / "f/";
  // The pattern matches case-insensitively, so B.DOC goes too, and it takes only files directly in
  // the folder, never those in sub.
  for (const std::string name : {"a.doc", "B.DOC", "c.txt", "sub/d.doc"}) WriteFileBytes(folder + name, "x");
  DeleteFiles(agent(), folder, "*.doc");
  EXPECT_FALSE(fs::exists(folder + "a.doc"));
  EXPECT_FALSE(fs::exists(folder + "B.DOC"));
  EXPECT_TRUE(fs::exists(folder + "c.txt"));
  EXPECT_TRUE(fs::exists(folder + "sub/d.doc"));
  // A folder given without a trailing slash works the same, and "*.*" takes c.txt.
  DeleteFiles(agent(), t.dir / "f", "*.*");
  EXPECT_FALSE(fs::exists(folder + "c.txt"));
  EXPECT_TRUE(fs::exists(folder + "sub/d.doc"));
}

}  // namespace
}  // namespace tessary
