/*
 * Tests locating, creating and migrating the agent's working folder, each on a fresh TestAgent
 * whose data, temp and home locations lie under its own test folder. GetWorkingFolder is checked
 * for the TempDir setting, the XDG data folder fallback, the 0700 mode it enforces and the folders
 * it refuses. MoveWorkingFolder is checked to copy the former tmp/tessary tree into the new
 * folder, to skip the move where it does not apply, and to leave everything in place when a file
 * cannot be copied, so a later run can finish.
 */
#include "files/working_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/exit.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TestAgent;
using testing::WriteFileBytes;

unsigned Mode(const std::string& path) {
  struct stat st {};
  // 07777 keeps the sticky bit visible; a missing path gives 0, which matches no expected mode.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(WorkingFolder, TempDirWithOrWithoutTrailingSeparator) {
  // Each suffix yields the same folder with one trailing '/'.
  for (const std::string suffix : {"", "/", "\\", "\\\\"}) {
    SCOPED_TRACE(suffix);
    TestAgent t;
    t.SetUser("TempDir", t.dir / "work" + suffix);
    EXPECT_EQ(GetWorkingFolder(*t.agent), t.dir / "work/tessary/");
    EXPECT_EQ(Mode(t.dir / "work/tessary"), 0700u);
    EXPECT_EQ(Mode(t.dir / "work"), 0700u);  // created parents are private too
    // A configured folder replaces the former location as well.
    EXPECT_EQ(GetOldWorkingFolder(*t.agent), t.dir / "work/tessary/");
  }
}

TEST(WorkingFolder, WithoutTempDirTheUsersDataFolder) {
  TestAgent t;
  // With no TempDir the folder goes under the data location, here t.dir/data.
  EXPECT_EQ(GetWorkingFolder(*t.agent), t.dir / "data/tessary/");
  EXPECT_TRUE(fs::is_directory(t.dir / "data/tessary"));
  EXPECT_EQ(Mode(t.dir / "data/tessary"), 0700u);
  EXPECT_EQ(GetOldWorkingFolder(*t.agent), t.dir / "tmp/tessary/");
  EXPECT_FALSE(fs::exists(t.dir / "tmp/tessary"));  // only named, never made

  t.env.Unset("XDG_DATA_HOME");
  // With XDG_DATA_HOME unset the folder falls back to .local/share under the home, here t.dir.
  EXPECT_EQ(GetWorkingFolder(*t.agent), t.dir / ".local/share/tessary/");
  EXPECT_TRUE(fs::is_directory(t.dir / ".local/share/tessary"));
  t.env.Set("XDG_DATA_HOME", "");  // empty counts as unset
  EXPECT_EQ(GetWorkingFolder(*t.agent), t.dir / ".local/share/tessary/");
}

TEST(WorkingFolder, AFolderOthersMayWriteIntoIsMadePrivateOrRefused) {
  TestAgent t;
  t.SetUser("TempDir", t.dir / "shared");
  fs::create_directories(t.dir / "shared/tessary");
  chmod((t.dir / "shared/tessary").c_str(), 0777);
  EXPECT_EQ(GetWorkingFolder(*t.agent), t.dir / "shared/tessary/");
  // The agent's own folder that anyone may write into is tightened to 0700 and used.
  EXPECT_EQ(Mode(t.dir / "shared/tessary"), 0700u);

  // Someone else's folder is not used: only an administrator can set that up here.
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  TestAgent other;
  other.SetUser("TempDir", other.dir / "shared");
  fs::create_directories(other.dir / "shared/tessary");
  ASSERT_EQ(chown((other.dir / "shared/tessary").c_str(), 65534, 65534), 0);
  // World-writable with the sticky bit, owned by another user.
  chmod((other.dir / "shared/tessary").c_str(), 01777);
  try {
    GetWorkingFolder(*other.agent);
    ADD_FAILURE() << "a folder of another user that anyone may write into was used";
  } catch (const SessionError& error) {
    EXPECT_NE(std::string(error.what()).find("TempDir"), std::string::npos) << error.what();
  }
  // A refused folder keeps its mode untouched.
  EXPECT_EQ(Mode(other.dir / "shared/tessary"), 01777u);
}

TEST(WorkingFolder, WithNothingSetTheFolderIsAtTheRoot) {
  EXPECT_EQ(WorkingFolderUnder(""), "/tessary/");
  // Backslashes become slashes and doubled separators collapse.
  EXPECT_EQ(WorkingFolderUnder("\\srv\\\\work\\"), "/srv/work/tessary/");
}

TEST(WorkingFolder, ForbiddenCharacterInTempDirEndsTheProgram) {
  TestAgent t;
  t.SetUser("TempDir", t.dir / "wo?rk");
  EXPECT_THROW(GetWorkingFolder(*t.agent), ProcessExit);
  EXPECT_EQ(t.ui.errors.size(), 1u);
  // The bad name ends the program with one error shown, before anything is created.
  EXPECT_FALSE(fs::exists(t.dir / "wo?rk"));
}

TEST(WorkingFolder, UnusableFolderIsReportedByTheFirstWrite) {
  TestAgent t;
  WriteFileBytes(t.dir / "plain", "a file where a folder should be");
  t.SetUser("TempDir", t.dir / "plain");
  t.SetUser("Language", "uk");
  const std::string folder = GetWorkingFolder(*t.agent);  // silent, as folder creation is
  EXPECT_EQ(folder, t.dir / "plain/tessary/");
  try {
    N_WriteFile(*t.agent, folder + "\\projects\\a.doc", "x");
    FAIL() << "no error";
  } catch (const InOutError& error) {
    // The first write reports errno 20 for the path below the plain file.
    EXPECT_EQ(std::string(error.what()),
              "File can not be written: " + (t.dir / "plain/tessary/projects/a.doc") +
                  " (I/O error 20 (Not a directory))");
  }
}

// A former folder with files at the top level, below and read-only, private to the user.
void FillOldFolder(TestAgent& t) {
  const std::string old_folder = t.dir / "tmp/tessary";
  WriteFileBytes(old_folder + "/a.doc", "old a");
  WriteFileBytes(old_folder + "/ro.doc", "read-only");
  WriteFileBytes(old_folder + "/projects/alpha/b.doc", "old b");
  WriteFileBytes(old_folder + "/projects/alpha/b.doc_check", "0123");
  fs::create_directories(old_folder + "/empty");
  // Replacing with owner_all makes the former folder 0700, so it counts as private to the user.
  fs::permissions(old_folder, fs::perms::owner_all, fs::perm_options::replace);
  chmod((old_folder + "/ro.doc").c_str(), 0400);
}

std::vector<std::string> LogTexts(TestAgent& t) {
  std::vector<std::string> texts;
  for (const auto& line : testing::ReadLines(t.dir / "debug.log")) texts.push_back(line.substr(22));
  return texts;
}

TEST(MoveWorkingFolder, MovesTheWholeTreeAndRemovesTheFormerFolder) {
  TestAgent t;
  t.SetUser("Debuglog", t.dir / "debug.log");
  FillOldFolder(t);
  // The newer, read-only a.doc is still replaced by the former one, while keep.doc, absent from
  // the former folder, stays.
  WriteFileBytes(t.dir / "data/tessary/a.doc", "newer but loses");
  WriteFileBytes(t.dir / "data/tessary/keep.doc", "kept");
  chmod((t.dir / "data/tessary/a.doc").c_str(), 0400);

  MoveWorkingFolder(*t.agent);

  const std::string now = t.dir / "data/tessary/";
  EXPECT_EQ(ReadFileBytes(now + "a.doc"), "old a");
  EXPECT_EQ(ReadFileBytes(now + "ro.doc"), "read-only");
  // The read-only flag travels with the moved file.
  EXPECT_TRUE(t.files->IsReadOnly(now + "ro.doc"));
  EXPECT_EQ(ReadFileBytes(now + "projects/alpha/b.doc"), "old b");
  EXPECT_EQ(ReadFileBytes(now + "projects/alpha/b.doc_check"), "0123");
  EXPECT_TRUE(fs::is_directory(now + "empty"));
  EXPECT_EQ(ReadFileBytes(now + "keep.doc"), "kept");
  EXPECT_FALSE(fs::exists(t.dir / "tmp/tessary"));
  const std::string old_folder = t.dir / "tmp/tessary/";
  EXPECT_EQ(LogTexts(t), (std::vector<std::string>{"Start move " + old_folder + " to " + now,
                                                   "Finish move " + old_folder + " to " + now}));
}

TEST(MoveWorkingFolder, WithNothingToMoveNothingIsCreated) {
  TestAgent t;
  MoveWorkingFolder(*t.agent);
  // Nothing to move means the former folder is not even created.
  EXPECT_FALSE(fs::exists(t.dir / "tmp/tessary"));
}

TEST(MoveWorkingFolder, LeavesTheFormerFolderAloneWhenItIsNotToBeMoved) {
  struct Case {
    std::string name;
    std::function<void(TestAgent&)> arrange;
  };
  const std::vector<Case> cases{
      {"TempDir set", [](TestAgent& t) { t.SetUser("TempDir", t.dir / "work"); }},
      {"only subfolders",
       [](TestAgent& t) {
         // Removing the top-level files leaves only subfolders, which is not enough to trigger a
         // move.
         fs::remove(t.dir / "tmp/tessary/a.doc");
         fs::remove(t.dir / "tmp/tessary/ro.doc");
       }},
      {"same location", [](TestAgent& t) { t.env.Set("XDG_DATA_HOME", t.dir / "tmp"); }},
      {"same folder through a link",
       [](TestAgent& t) {
         // The link gives the same folder another spelling, so the paths must be compared after
         // resolving links.
         fs::create_directory_symlink(t.dir / "tmp", t.dir / "alias");
         t.env.Set("XDG_DATA_HOME", t.dir / "alias");
       }},
      {"working folder inside the former",
       [](TestAgent& t) { t.env.Set("XDG_DATA_HOME", t.dir / "tmp/tessary/projects"); }},
      {"former folder others may write to",
       [](TestAgent& t) { chmod((t.dir / "tmp/tessary").c_str(), 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAgent t;
    t.SetUser("Debuglog", t.dir / "debug.log");
    FillOldFolder(t);
    c.arrange(t);
    MoveWorkingFolder(*t.agent);
    // In every case the former tree is untouched, nothing arrives in the new folder, and no move
    // starts in the log.
    EXPECT_EQ(ReadFileBytes(t.dir / "tmp/tessary/projects/alpha/b.doc"), "old b");
    EXPECT_FALSE(fs::exists(t.dir / "data/tessary/projects"));
    for (const auto& text : LogTexts(t)) EXPECT_NE(text.rfind("Start move ", 0), 0u) << text;
  }
}

TEST(MoveWorkingFolder, AFileThatCannotBeCopiedStopsTheMoveBeforeAnythingIsRemoved) {
  TestAgent t;
  t.SetUser("Debuglog", t.dir / "debug.log");
  t.SetUser("Language", "uk");
  FillOldFolder(t);
  const std::string held = t.dir / "tmp/tessary/projects/alpha/b.doc";
  std::error_code ec;
  // Holding the file exclusively makes its copy fail with a sharing violation.
  auto owner = t.files->Open(held, OpenMode::kExclusive, ec);
  ASSERT_TRUE(owner);
  try {
    MoveWorkingFolder(*t.agent);
    FAIL() << "no error";
  } catch (const SessionError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The working folder could not be moved: " + held + " (I/O error 32 (sharing violation))");
  }
  // Failing mid-move removes nothing: top-level files copied earlier are still in the former
  // folder.
  EXPECT_EQ(ReadFileBytes(t.dir / "tmp/tessary/a.doc"), "old a");
  // The move is logged as started but never as finished.
  EXPECT_EQ(LogTexts(t).back().rfind("Start move ", 0), 0u);
  owner.reset();
  MoveWorkingFolder(*t.agent);  // the next run finishes the job
  EXPECT_EQ(ReadFileBytes(t.dir / "data/tessary/projects/alpha/b.doc"), "old b");
  EXPECT_FALSE(fs::exists(t.dir / "tmp/tessary"));
}

}  // namespace
}  // namespace tessary
