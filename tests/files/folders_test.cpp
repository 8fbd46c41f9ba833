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

}  // namespace
}  // namespace tessary
