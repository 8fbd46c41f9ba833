/*
 * Checks the MD5 helpers in two layers. The one-shot digest is checked against known reference
 * values. Feeding the same bytes in pieces of any size must give the same digest and leave the
 * context zeroed, and printing must give lowercase hex. The FileMd5 fixture then runs N_MD5 on
 * real files through an agent whose file port records every call. Those tests cover how a file is
 * split into reads, empty, missing, read-only and locked files, a read that fails midway, and a
 * sparse file past 4 GiB compared with md5sum.
 */
#include "transfer/md5.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/agent.h"
#include "files/recording_files.h"
#include "settings/messages.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::FileCall;
using testing::WriteFileBytes;

// Expected values in the file tests come from here, so those tests only require N_MD5 to agree
// with the one-shot MD5String on the same bytes.
std::string Hex(std::string_view bytes) {
  return MD5Print(MD5String(bytes));
}

// Fills deterministic bytes. i * 131 alone repeats every 256 bytes, and adding i / 977 shifts the
// cycle every 977 bytes. For example, byte 977 is (127987 + 1) & 0xff = 244. A piece or chunk that
// is hashed in the wrong order or twice therefore changes the digest.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return bytes;
}

TEST(MD5, ReferenceSuite) {
  const std::pair<std::string, std::string> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Prints the failing input in quotes, so an empty-string case is still visible in the failure
  // output.
  for (const auto& [input, digest] : suite) EXPECT_EQ(Hex(input), digest) << '"' << input << '"';
  EXPECT_EQ(Hex(""), kEmptyMd5);
  // A million bytes runs through many 64-byte blocks, not just the final padded one.
  EXPECT_EQ(Hex(std::string(1'000'000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
  // The explicit length 2 keeps the leading NUL as data; built from a plain C string the input
  // would be empty.
  EXPECT_EQ(Hex(std::string("\0\xff", 2)), "d07d34efac6328007ad67c7e0a985e00");  // bytes, not text
}

TEST(MD5, UpdateInAnyPiecesGivesTheOneShotDigest) {
  // 200,003 is not a multiple of 64, so every run ends with a partial block in the context's
  // buffer.
  const std::string bytes = Pattern(200'003);
  const std::string expected = Hex(bytes);
  // Piece sizes around 55, 56, 63, 64 and 65 leave the buffered tail just below, at or just past a
  // block boundary. The larger sizes cross many blocks in one call.
  for (size_t piece : {1, 3, 55, 56, 63, 64, 65, 127, 4099, 100'000}) {
    MD5Context context;
    MD5Init(context);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      // std::min trims the last piece. With pieces of 100,000 the calls are 100,000, 100,000 and 3
      // bytes.
      MD5Update(context, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    MD5Digest digest;
    MD5Final(context, digest);
    EXPECT_EQ(MD5Print(digest), expected) << "pieces of " << piece;
    // Nothing of the message stays behind in the context.
    const auto* raw = reinterpret_cast<const unsigned char*>(&context);
    // Reads the context as raw bytes so any field that MD5Final left set, padding included, fails
    // the check.
    EXPECT_TRUE(std::all_of(raw, raw + sizeof context, [](unsigned char b) { return b == 0; }));
  }
}

TEST(MD5, PrintIsLowerCaseHex) {
  MD5Digest digest{};
  // Byte i is i * 17, giving 0x00, 0x11 ... 0xff, so each nibble pair in the expected string shows
  // both its position and its case.
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<unsigned char>(i * 17);
  EXPECT_EQ(MD5Print(digest), "00112233445566778899aabbccddeeff");
}

// An agent whose file reads are recorded, with the extended debug log on.
class FileMd5 : public ::testing::Test {
 protected:
  // The members are initialised in declaration order: t, then files, then agent. files wraps the
  // sandbox's file port, and the agent is built on files instead of t.files, so every read it
  // makes is recorded. Reordering the members would hand the agent an unconstructed port.
  FileMd5()
      : files(*t.files),
        agent(Ports{t.ui, t.user, t.machine, t.clock, t.env, files, t.net, t.processes, t.desktop, t.dde},
              {"agent"}) {
    // Extended debug lines go to debug.log in the sandbox folder, and
    // EmptyAndMissingFilesGiveTheEmptyDigest counts those lines.
    t.SetUser("Debuglog", t.dir / "debug.log");
    t.SetUser("DebugExtended", "yes");
  }

  // Any recorded call on the path that is not a write counts, so the expectations below list
  // exactly the reads N_MD5 made.
  std::vector<FileCall> ReadsOf(const std::string& path) {
    std::vector<FileCall> reads;
    for (const auto& call : files.calls) {
      if (call.path == path && call.kind != "write") reads.push_back(call);
    }
    return reads;
  }

  testing::TestAgent t;
  testing::RecordingFiles files;
  Agent agent;
};

TEST_F(FileMd5, EmptyAndMissingFilesGiveTheEmptyDigest) {
  WriteFileBytes(t.dir / "empty", "");
  // An empty file and a missing one both give kEmptyMd5, and neither one shows a message.
  EXPECT_EQ(N_MD5(agent, t.dir / "empty"), kEmptyMd5);
  EXPECT_EQ(N_MD5(agent, t.dir / "missing"), kEmptyMd5);
  EXPECT_TRUE(t.ui.messages.empty());
  const auto lines = testing::ReadLines(t.dir / "debug.log");
  // Each N_MD5 call logs a Started and an Ended line, so two calls give four. substr(22) drops
  // each line's first 22 characters before comparing.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(22), "DebugExtended: N_MD5 Started");
  EXPECT_EQ(lines[1].substr(22), "DebugExtended: N_MD5 Ended");
}

TEST_F(FileMd5, ReadsInChunksOfAMillionBytes) {
  struct Case {
    size_t size;
    std::vector<FileCall> reads;
  };
  const std::string path = t.dir / "f.bin";
  // The cases sit on the chunk boundary: exactly 1,000,000 bytes take one read, and one byte more
  // adds a second read of 1 byte at offset 1,000,000.
  for (const Case& c :
       {Case{1'000'000, {{path, "read_at", 1'000'000, 0}}},
        Case{1'000'001, {{path, "read_at", 1'000'000, 0}, {path, "read_at", 1, 1'000'000}}}}) {
    SCOPED_TRACE(c.size);
    const std::string bytes = Pattern(c.size);
    WriteFileBytes(path, bytes);
    // Clearing the calls keeps the previous case's reads out of this case's expectations.
    files.calls.clear();
    EXPECT_EQ(N_MD5(agent, path), Hex(bytes));
    EXPECT_EQ(ReadsOf(path), c.reads);
  }
}

TEST_F(FileMd5, AReadOnlyFileIsHashed) {
  WriteFileBytes(t.dir / "ro", "abc");
  std::error_code ec;
  // Makes the file read-only before hashing. The expected value is the reference digest of "abc".
  ASSERT_TRUE(t.files->SetReadOnly(t.dir / "ro", true, ec));
  EXPECT_EQ(N_MD5(agent, t.dir / "ro"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(FileMd5, AFailedChunkShowsTheMessageOnceAndGivesTheDigestSoFar) {
  const std::string path = t.dir / "f.bin";
  const std::string bytes = Pattern(2'500'000);
  WriteFileBytes(path, bytes);
  t.SetUser("Language", "uk");  // the message has no English form
  // The second read fails. Of 2,500,000 bytes, which would take three reads, only the first
  // 1,000,000 are hashed, and that partial digest is returned.
  files.fail_read = 2;
  EXPECT_EQ(N_MD5(agent, path), Hex(bytes.substr(0, 1'000'000)));
  EXPECT_EQ(t.ui.messages, std::vector<std::string>{"Fout tijdens berekening md5"});
  EXPECT_EQ(ReadsOf(path).size(), 2u);  // the loop stopped at the failure

  // A file another program holds cannot be read at all: the message, and the digest of nothing.
  t.ui.messages.clear();
  std::error_code ec;
  // editor stays open to the end of the test. While it holds the file with kDenyWrite, N_MD5 reads
  // nothing, returns the empty digest and shows kMd5Error once.
  auto editor = t.files->Open(path, OpenMode::kDenyWrite, ec);
  ASSERT_TRUE(editor);
  EXPECT_EQ(N_MD5(agent, path), kEmptyMd5);
  EXPECT_EQ(t.ui.messages, std::vector<std::string>{kMd5Error});
}

TEST_F(FileMd5, ASparseFileLargerThanFourGibibytesMatchesMd5sum) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "4 GiB through the instrumented hash takes minutes";
#endif
  // In memory the holes read as the shared zero page; on disk the kernel would first fill 4 GiB of
  // page cache with zeros, which costs more than the hashing.
  std::string folder = t.dir.path();
  std::string shm_folder = "/dev/shm/tessary-md5-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place. If it fails, the test falls back to the sandbox folder.
  if (::mkdtemp(shm_folder.data()) != nullptr) folder = shm_folder;
  // The destructor also runs when an ASSERT returns early. An empty folder, the case when the
  // sandbox folder is used, means nothing is removed here.
  struct RemoveAfter {
    std::string folder;
    ~RemoveAfter() {
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
  } remove_after{folder == shm_folder ? shm_folder : ""};
  const std::string path = folder + "/sparse.bin";
  const int64_t two_gib = int64_t{1} << 31, four_gib = int64_t{1} << 32;
  // The size is 4 GiB plus 1,000,001 bytes, so offsets overflow 32 bits and the last chunk is
  // partial.
  const int64_t size = four_gib + 1'000'001;
  int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  // ftruncate extends the file without writing, leaving holes that read as zeros.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  // The 5-byte marks sit at 3, across the 2^31 boundary (2 GiB - 3 to 2 GiB + 2), across 2^32, and
  // in the file's last five bytes. A chunk read at a truncated or sign-flipped offset would
  // misplace one of them and change the digest.
  for (int64_t at : {int64_t{3}, two_gib - 3, four_gib - 3, size - 5}) {
    ASSERT_EQ(::pwrite(fd, "marks", 5, at), 5);
  }
  ::close(fd);
  // md5sum runs on the other core while the agent hashes.
  FILE* md5sum = ::popen(("md5sum '" + path + "'").c_str(), "r");
  ASSERT_NE(md5sum, nullptr);
  const std::string ours = N_MD5(agent, path);
  char line[128] = {};
  // md5sum's line begins with the 32 hex characters of the digest, which is all the test compares.
  const size_t got = std::fread(line, 1, sizeof line - 1, md5sum);
  ::pclose(md5sum);
  ASSERT_GE(got, 32u);
  EXPECT_EQ(ours, std::string(line, 32));
  EXPECT_TRUE(t.ui.messages.empty());
  const auto reads = ReadsOf(path);  // 4,295,967,297 bytes in chunks of 1,000,000
  // 4,295,967,297 bytes make 4,295 full chunks plus one of 967,297 bytes at offset 4,295,000,000,
  // so 4,296 reads.
  ASSERT_EQ(reads.size(), 4296u);
  EXPECT_EQ(reads.back(), (FileCall{path, "read_at", 967'297, 4'295'000'000}));
}

}  // namespace
}  // namespace tessary
