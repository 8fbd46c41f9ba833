/*
 * Tests how the agent finds a local application by file name: ExtractApplicationPath takes a path
 * from the start of a desktop command line, SearchFolder walks a folder tree, and FindApplication
 * tries a cached setting, then desktop commands, PATH and the program folders. Each test builds a
 * sandboxed TestAgent whose desktop commands, program folders and PATH are set by hand. It then
 * checks the path returned, the statuses shown, the user setting written and the error raised.
 * Program creates the executable files that the searches must find.
 */
#include "apps/application_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/exit.h"
#include "core/agent.h"
#include "settings/settings.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::ExitOf;
using testing::ReadFileBytes;
using testing::TestAgent;
using testing::WriteFileBytes;

// Writes a shell-script stub at the relative path inside the sandbox and marks it 0755, so it is a
// runnable regular file, then returns its absolute path.
std::string Program(const TestAgent& t, const std::string& relative) {
  std::string path = t.dir / relative;
  WriteFileBytes(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(ExtractApplicationPath, CutsAfterTheNameAndDropsLeadingMarks) {
  TestAgent t;
  const std::string app = Program(t, "Tools/App.exe");
  struct Case {
    std::string text, name, want;
  };
  // The last case has a fitting name and a plain path but no file behind it, so the path must also
  // exist on disk.
  const std::vector<Case> cases = {
      {"@\"" + app + "\",0", "app.exe", app},               // at sign and quote dropped, cut after the name
      {"\"" + app + "\" --new-window %U", "APP.EXE", app},  // any letter case
      {app + " %f", "other.exe", ""},                       // the name is not there
      {"env " + app, "app.exe", ""},                        // no path at the start
      {"@\"/x", "x", ""},                                   // five characters or fewer: not dropped
      {std::string(300, ' ') + app, "app.exe", ""},         // beyond the 255 characters looked at
      {t.dir / "Tools/missing.exe", "missing.exe", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractApplicationPath(*t.agent, c.text, c.name), c.want) << c.text;
}

TEST(SearchFolder, DepthFirstWithoutDotFoldersOrLinks) {
  TestAgent t;
  Program(t, "tree/.hidden/app.exe");
  // This is found while .hidden/app.exe and the folder d/app.exe also exist, which shows that dot
  // folders are skipped, names match without regard to case, and folders never count as matches.
  const std::string found = Program(t, "tree/b/c/APP.exe");
  std::filesystem::create_directory_symlink(t.dir / "tree", t.dir / "tree/b/loop");  // would never end
  std::filesystem::create_directories(t.dir / "tree/d/app.exe");                     // a folder is no answer
  EXPECT_EQ(SearchFolder(*t.agent, t.dir / "tree", "app.exe"), found);
  EXPECT_EQ(SearchFolder(*t.agent, t.dir / "tree/", "none.exe"), "");
  EXPECT_EQ(SearchFolder(*t.agent, "/proc", "cmdline"), "");  // never entered
}

// English messages, a debug log to inspect, one program folder, and a PATH whose first entry is
// relative, ahead of the sandbox's bin folder.
struct Lookup : ::testing::Test {
  Lookup() {
    t.SetUser("Language", "uk");
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.desktop.program_folders = {t.dir / "programs"};
    t.env.Set("PATH", "relative:" + (t.dir / "bin"));
    std::filesystem::create_directories(t.dir / "bin");
  }
  // "(none)" marks a missing entry, so an empty cached value stays distinguishable from no value
  // at all.
  std::string Cached(const std::string& name) { return t.user.Read(kSettingsKey, name).value_or("(none)"); }
  std::string Find(const std::string& name) { return FindApplication(*t.agent, name); }
  TestAgent t;
};

// A machine-wide setting is answered directly: no status is shown, the conflicting desktop command
// is ignored, and nothing is copied into the user settings.
TEST_F(Lookup, CachedPathIsAnsweredWithoutASearch) {
  const std::string app = Program(t, "office/soffice");
  t.SetMachine("winword.exe", app);  // an administrator's preset
  t.desktop.commands = {"/elsewhere/winword.exe"};
  EXPECT_EQ(Find("winword.exe"), app);
  EXPECT_TRUE(t.ui.statuses.empty());
  EXPECT_EQ(Cached("winword.exe"), "(none)");
}

// Each program can be reached by only one stage: viewer through the second desktop command, Editor
// through PATH, and tool.exe only under a nested program folder. After the first lookup exactly
// one status has been shown, and every find is written to the user settings under the name asked
// for.
TEST_F(Lookup, StagesInOrderEachRemembered) {
  const std::string entry = Program(t, "apps/viewer");
  const std::string on_path = Program(t, "bin/Editor");
  const std::string in_tree = Program(t, "programs/x/deep/tool.exe");
  t.desktop.commands = {"/usr/bin/unrelated %f", "\"" + entry + "\" --open %U"};
  EXPECT_EQ(Find("viewer"), entry);
  EXPECT_EQ(t.ui.statuses, std::vector<std::string>{"Searching..."});
  EXPECT_EQ(Find("editor"), on_path);  // PATH, by name without case
  EXPECT_EQ(Find("tool.exe"), in_tree);
  EXPECT_EQ(Cached("viewer"), entry);
  EXPECT_EQ(Cached("editor"), on_path);
  EXPECT_EQ(Cached("tool.exe"), in_tree);
}

// A cached user path whose file is gone is logged as no longer existing, searched for again, and
// overwritten with the new find.
TEST_F(Lookup, AVanishedCachedPathIsSearchedAgain) {
  t.SetUser("app.exe", t.dir / "gone/app.exe");
  const std::string now = Program(t, "programs/app.exe");
  EXPECT_EQ(Find("app.exe"), now);
  EXPECT_EQ(Cached("app.exe"), now);
  EXPECT_NE(ReadFileBytes(t.dir / "debug.log").find("no longer exists"), std::string::npos);
}

// Failure exits fatally with error #7 and stores an empty string under the name. The second agent
// has no Language setting, and its message comes out in Dutch.
TEST_F(Lookup, NothingFoundIsErrorSevenAndAnEmptyEntry) {
  EXPECT_EQ(ExitOf([&] { Find("foo.exe"); }), kExitFatal);
  ASSERT_EQ(t.ui.errors.size(), 1u);
  EXPECT_EQ(t.ui.errors[0], "Error: Cannot find application foo.exe  (Error #7)");
  EXPECT_EQ(Cached("foo.exe"), "");

  TestAgent dutch;
  dutch.desktop.program_folders = {};
  EXPECT_EQ(ExitOf([&] { FindApplication(*dutch.agent, "foo.exe"); }), kExitFatal);
  EXPECT_EQ(dutch.ui.errors[0], "Fout: Kan het programma foo.exe niet vinden (Error #7)");
}

// Paths, backslashes, "..", empty names and names with a line break or an equals sign are all
// refused before any search or settings write. A fresh agent for each name keeps one case's state
// out of the next.
TEST_F(Lookup, NamesThatAreNoPlainFileNameAreRefused) {
  Program(t, "bin/sh");
  for (const std::string name :
       {"../bin/sh", "/bin/sh", "bin\\sh", "..", "", "x\nServer=evil", "Server=evil"}) {
    TestAgent fresh;
    EXPECT_EQ(ExitOf([&] { FindApplication(*fresh.agent, name); }), kExitFatal) << name;
    EXPECT_EQ(fresh.user.Read(kSettingsKey, name), std::nullopt) << name;  // nothing written
    EXPECT_TRUE(fresh.ui.statuses.empty()) << name;                        // nothing searched
  }
}

}  // namespace
}  // namespace tessary
