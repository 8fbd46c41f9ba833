#include "files/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/agent.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::TestAgent;

TEST(CreateFolderPath, CreatesEveryMissingParent) {
  TestAgent t;
  CreateFolderPath(*t.agent, t.dir.path() + "\\a\\b\\c\\");
  EXPECT_TRUE(std::filesystem::is_directory(t.dir / "a/b/c"));
  struct stat st {};
  stat((t.dir / "a").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CreateFolderPath, ShortNamesAreFoldersLikeAnyOther) {
  TestAgent t;
  // Relative to a working directory of the test's own, so nothing is made outside its folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(t.dir.path());
  CreateFolderPath(*t.agent, "q\\");
  CreateFolderPath(*t.agent, "ab");
  CreateFolderPath(*t.agent, "/");  // the root exists
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_directory(t.dir / "q"));
  EXPECT_TRUE(std::filesystem::is_directory(t.dir / "ab"));
}

}  // namespace
}  // namespace tessary
