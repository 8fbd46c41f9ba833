/*
 * Tests the POSIX file layer on a real temporary folder. A deny-write handle makes every other
 * open mode fail with SharingViolation(), shown as "I/O error 32", until it is released. The
 * read-only flag blocks writing and removal, and a folder counts as private only when it is a real
 * folder closed to the group. Canonical paths resolve links, and a link is removed as a link while
 * its target stays.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

TEST(PosixFiles, AnEditorsDenyWriteHandleIsASharingViolation) {
  TempDir dir;
  const std::string path = dir / "doc.txt";
  WriteFileBytes(path, "content");
  auto files = MakePosixFiles();
  std::error_code ec;
  // The editor's handle must stay alive here, since the lock lasts only while it exists.
  auto editor = files->Open(path, OpenMode::kDenyWrite, ec);
  ASSERT_TRUE(editor) << ec.message();

  // Every mode except kDenyWrite, read included, is refused while the deny-write handle is open.
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kWrite, OpenMode::kAppend, OpenMode::kExclusive,
                        OpenMode::kExclusiveRead}) {
    std::error_code busy;
    EXPECT_FALSE(files->Open(path, mode, busy));
    EXPECT_EQ(busy, SharingViolation());
    EXPECT_EQ(IoErrorText(busy), "I/O error 32");
  }
  EXPECT_EQ(testing::ReadFileBytes(path), "content");  // a refused write open truncated nothing

  std::error_code reader;
  EXPECT_TRUE(files->Open(path, OpenMode::kDenyWrite, reader));  // readers share
  // Releasing the editor's handle frees the file. The reader's handle was never kept, so nothing
  // else holds it.
  editor.reset();
  std::error_code free;
  EXPECT_TRUE(files->Open(path, OpenMode::kExclusive, free)) << free.message();

  // A read-only document can still be probed for being free (the release wait after viewing).
  EXPECT_TRUE(files->SetReadOnly(path, true, free));
  EXPECT_TRUE(files->Open(path, OpenMode::kExclusiveRead, free)) << free.message();
  // The viewer holds a deny-write handle, so the exclusive read probe below fails.
  auto viewer = files->Open(path, OpenMode::kDenyWrite, ec);
  std::error_code held;
  EXPECT_FALSE(files->Open(path, OpenMode::kExclusiveRead, held));
  EXPECT_EQ(held, SharingViolation());
}

// Shows that a read-only file refuses a write open and removal, but still allows a deny-write
// open. Once the flag is cleared it can be removed, and afterwards SizeOf reports -1 for the
// missing file.
TEST(PosixFiles, ReadOnlyBindsEvenTheAdministrator) {
  TempDir dir;
  const std::string path = dir / "ro.txt";
  WriteFileBytes(path, "x");
  auto files = MakePosixFiles();
  std::error_code ec;
  ASSERT_TRUE(files->SetReadOnly(path, true, ec));
  EXPECT_TRUE(files->IsReadOnly(path));
  EXPECT_FALSE(files->Open(path, OpenMode::kWrite, ec));
  EXPECT_FALSE(files->Remove(path, ec));
  EXPECT_TRUE(files->Open(path, OpenMode::kDenyWrite, ec));
  ASSERT_TRUE(files->SetReadOnly(path, false, ec));
  EXPECT_TRUE(files->Remove(path, ec));
  EXPECT_FALSE(files->Exists(path));
  EXPECT_EQ(files->SizeOf(path), -1);
}

TEST(PosixFiles, PrivateFolderAndCanonicalPath) {
  TempDir dir;
  auto files = MakePosixFiles();
  const std::string mine = dir / "mine";
  std::error_code ec;
  ASSERT_TRUE(files->CreateDirectory(mine, ec));
  // A trailing slash still names the same private folder.
  EXPECT_TRUE(files->IsPrivateFolder(mine));
  EXPECT_TRUE(files->IsPrivateFolder(mine + "/"));
  chmod(mine.c_str(), 0770);  // the group may put files in it
  EXPECT_FALSE(files->IsPrivateFolder(mine));
  chmod(mine.c_str(), 0700);
  symlink(mine.c_str(), (dir / "link").c_str());
  EXPECT_FALSE(files->IsPrivateFolder(dir / "link/"));  // a link is not the folder, even with a slash
  WriteFileBytes(dir / "file", "x");
  // A regular file is never a private folder.
  EXPECT_FALSE(files->IsPrivateFolder(dir / "file"));

  // CanonicalPath resolves the link, the double slash and the ".." to one form, and returns an
  // empty string for a path that does not exist.
  EXPECT_EQ(files->CanonicalPath(dir / "link/"), files->CanonicalPath(mine));
  EXPECT_EQ(files->CanonicalPath(dir.path() + "//mine/../mine"), files->CanonicalPath(mine));
  EXPECT_EQ(files->CanonicalPath(dir / "missing"), "");
}

TEST(PosixFiles, ALinkIsRemovedAsALinkAndItsTargetStays) {
  TempDir dir;
  auto files = MakePosixFiles();
  const std::string target = dir / "outside/ro.txt";
  WriteFileBytes(target, "keep");
  std::error_code ec;
  ASSERT_TRUE(files->SetReadOnly(target, true, ec));
  symlink(target.c_str(), (dir / "file-link").c_str());
  symlink((dir / "outside").c_str(), (dir / "folder-link").c_str());
  EXPECT_TRUE(files->IsLink(dir / "file-link"));
  // A trailing slash still reports the link itself rather than the folder it points to. A real
  // folder and a missing path are not links.
  EXPECT_TRUE(files->IsLink(dir / "folder-link/"));
  EXPECT_FALSE(files->IsLink(dir / "outside"));
  EXPECT_FALSE(files->IsLink(dir / "missing"));

  // The link is removed even though its target is read-only. The target keeps both its content and
  // its read-only flag, as checked below.
  EXPECT_TRUE(files->Remove(dir / "file-link", ec)) << ec.message();  // its target is read-only
  EXPECT_TRUE(files->Remove(dir / "folder-link", ec)) << ec.message();
  EXPECT_FALSE(files->Exists(dir / "file-link"));
  EXPECT_FALSE(files->Exists(dir / "folder-link"));
  EXPECT_EQ(testing::ReadFileBytes(target), "keep");
  EXPECT_TRUE(files->IsReadOnly(target));
}

}  // namespace
}  // namespace tessary
