/*
 * Tests the agent's file operations against a real temporary folder through a RecordingFiles port,
 * so each test can check both the bytes on disk and the exact sizes of the reads and writes made.
 * The FileIo fixture builds one TestAgent, wraps its file port in the recorder and builds an Agent
 * over those ports, with its debug log written into the test folder. Tests compare returned
 * contents, messages shown to the user and log lines. Error paths are forced by setting fail_read
 * on the recorder, by marking files read-only, or by holding a file open with deny-write.
 */
#include "files/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/agent.h"
#include "files/recording_files.h"
#include "settings/messages.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::FileCall;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Bytes that are not text in any code page: every value, NUL included, over and over.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // Adding i/256 shifts the cycle every 256 bytes, so a chunk written to the wrong place no longer
  // matches.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return bytes;
}

// The sizes asked for by the reads or writes of one file.
std::vector<int64_t> Sizes(const std::vector<FileCall>& calls, const std::string& kind,
                           const std::string& path) {
  std::vector<int64_t> sizes;
  for (const auto& call : calls) {
    // Calls on other paths or of another kind are skipped, so only the file under test counts.
    if (call.kind == kind && call.path == path) sizes.push_back(call.size);
  }
  return sizes;
}

// An agent whose file port records every read and write; its debug log is on.
class FileIo : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so t exists before files wraps its port and
  // files exists before agent receives it; reordering the fields would hand out references to
  // unbuilt objects.
  FileIo()
      : files(*t.files),
        agent(Ports{t.ui, t.user, t.machine, t.clock, t.env, files, t.net, t.processes, t.desktop, t.dde},
              {"agent"}) {
    t.SetUser("Debuglog", t.dir / "debug.log");
  }

  // The debug log without time stamps.
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    // substr throws out_of_range on a line shorter than 22 characters.
    for (const auto& line : testing::ReadLines(t.dir / "debug.log")) texts.push_back(line.substr(22));
    return texts;
  }

  // Holds `path` as an editor does (read, deny write) until the handle is dropped.
  std::unique_ptr<File> HoldAsEditor(const std::string& path) {
    std::error_code ec;
    auto handle = t.files->Open(path, OpenMode::kDenyWrite, ec);
    // EXPECT rather than ASSERT: a failed open is reported, but the caller still gets the null
    // handle.
    EXPECT_TRUE(handle) << ec.message();
    return handle;
  }

  testing::TestAgent t;
  testing::RecordingFiles files;
  Agent agent;
};

TEST_F(FileIo, ReadFileOfAMissingFileIsEmptyAndSilent) {
  // A missing file gives an empty string, not the failure marker, and the log still shows start
  // and end.
  EXPECT_EQ(N_ReadFile(agent, t.dir / "none.txt"), "");
  EXPECT_TRUE(t.ui.messages.empty());
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"N_ReadFile start - " + (t.dir / "none.txt"),
                                                  "N_ReadFile end - " + (t.dir / "none.txt")}));
}

TEST_F(FileIo, ReadFileReadsInPiecesOfAMillionBytesUntilAnEmptyRead) {
  struct Case {
    size_t size;
    std::vector<int64_t> reads;
  };
  // Reading stops at the first empty read, so an empty file needs one read, exactly 1,000,000
  // bytes need two, and 1,000,001 bytes need three.
  for (const Case& c : {Case{0, {1'000'000}}, Case{1'000'000, {1'000'000, 1'000'000}},
                        Case{1'000'001, {1'000'000, 1'000'000, 1'000'000}}}) {
    SCOPED_TRACE(c.size);
    const std::string path = t.dir / ("f" + std::to_string(c.size));
    const std::string bytes = Pattern(c.size);
    WriteFileBytes(path, bytes);
    // Earlier calls are cleared so only N_ReadFile's reads are compared.
    files.calls.clear();
    // EXPECT_TRUE on == keeps a mismatch from printing megabytes of bytes.
    EXPECT_TRUE(N_ReadFile(agent, path) == bytes);  // bytes as they are, NUL and 0xff included
    EXPECT_EQ(Sizes(files.calls, "read", path), c.reads);
  }
}

TEST_F(FileIo, ReadFileOfAReadOnlyFileSucceedsAndClearsReadOnly) {
  const std::string path = t.dir / "ro.txt";
  WriteFileBytes(path, "locked?");
  std::error_code ec;
  ASSERT_TRUE(t.files->SetReadOnly(path, true, ec));
  EXPECT_EQ(N_ReadFile(agent, path), "locked?");
  // The read-only flag is expected to be cleared as a side effect of reading.
  EXPECT_FALSE(t.files->IsReadOnly(path));
}

TEST_F(FileIo, ReadFileOfAFileHeldByAnEditorIsTheFailureMarker) {
  struct Case {
    std::string language, suppress;
    std::vector<std::string> messages;
  };
  const std::string dutch =
      "Bestand kan niet worden geopend. Controleer of het bestand niet door een andere instantie van de "
      "transfer agent is geopend.";
  const std::string english =
      "File can not be opened. Check if the file is not opened by another instance of the transfer agent.";
  // Dutch and English texts are shown unless suppresspopup is "yes"; the failure marker is
  // returned in every case.
  for (const Case& c : {Case{"nl", "", {dutch}}, Case{"uk", "no", {english}}, Case{"uk", "yes", {}}}) {
    SCOPED_TRACE(c.language + "/" + c.suppress);
    // A fresh agent per case keeps the language, suppress setting and shown messages of earlier
    // cases apart.
    testing::TestAgent fresh;
    fresh.SetUser("Language", c.language);
    fresh.SetUser("suppresspopup", c.suppress);
    const std::string path = fresh.dir / "doc.docx";
    WriteFileBytes(path, "content");
    std::error_code ec;
    auto editor = fresh.files->Open(path, OpenMode::kDenyWrite, ec);
    ASSERT_TRUE(editor);
    EXPECT_EQ(N_ReadFile(*fresh.agent, path), "N_ReadFile_Failure");
    EXPECT_EQ(fresh.ui.messages, c.messages);
    editor.reset();
    // After the editor's handle is released the same file reads normally, so the failure came only
    // from the held handle.
    EXPECT_EQ(N_ReadFile(*fresh.agent, path), "content");
  }
}

TEST_F(FileIo, ReadFileErrorOtherThanSharingIsAlwaysShown) {
  t.SetUser("Language", "uk");
  t.SetUser("suppresspopup", "yes");  // silences only the "file in use" message
  const std::string path = t.dir / "bad.txt";
  WriteFileBytes(path, "x");
  // The first read through the recorder fails with an I/O error.
  files.fail_read = 1;
  EXPECT_EQ(N_ReadFile(agent, path), "N_ReadFile_Failure");
  // The message carries the error number and its description.
  EXPECT_EQ(t.ui.messages,
            std::vector<std::string>{"An error has been raised: I/O error 5 (Input/output error)"});
}

TEST_F(FileIo, WritersCleanTheTargetAndCreateItsFolder) {
  struct Case {
    std::string given, written;
  };
  const std::string root = t.dir.path();
  // Backslashes become slashes, doubled separators collapse, each '$' becomes '_', and missing
  // folders are created.
  for (const Case& c :
       {Case{root + "\\x\\\\docs\\a$b.doc", "x/docs/a_b.doc"},
        Case{root + "//y//$ub/c$$.txt", "y/_ub/c__.txt"}, Case{root + "\\z\\\\d.doc", "z/d.doc"}}) {
    SCOPED_TRACE(c.given);
    // The log is removed each round so only this write's lines are compared.
    std::filesystem::remove(t.dir / "debug.log");
    N_WriteFile(agent, c.given, "abc");
    EXPECT_EQ(ReadFileBytes(t.dir / c.written), "abc");
    const std::string cleaned = t.dir / c.written;
    // The start line logs the path as given; later lines log the cleaned path.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"N_WriteFile start - " + c.given,
                                                    "N_WriteFile next block - " + cleaned,
                                                    "N_WriteFile end - " + cleaned}));
  }
}

TEST_F(FileIo, WriteFileWritesEveryByteAndEmptyContentLeavesAnEmptyFile) {
  const std::string path = t.dir / "w.txt";
  const std::string text = "caf\xc3\xa9 \xe2\x82\xac " + std::string("\0\xff", 2);
  N_WriteFile(agent, path, text);
  EXPECT_EQ(ReadFileBytes(path), text);
  // Empty content truncates the existing file to zero bytes instead of removing it.
  N_WriteFile(agent, path, "");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(FileIo, WriteFileFromStreamWritesMillionBytePiecesInOrder) {
  const std::string path = t.dir / "s.bin";
  const std::string bytes = Pattern(2'500'000);
  N_WriteFileFromStream(agent, path, std::string(bytes));
  // 2,500,000 bytes are split into 1,000,000 + 1,000,000 + 500,000, with one "next block" line per
  // piece.
  EXPECT_EQ(Sizes(files.calls, "write", path), (std::vector<int64_t>{1'000'000, 1'000'000, 500'000}));
  EXPECT_TRUE(ReadFileBytes(path) == bytes);
  const auto log = LogTexts();
  EXPECT_EQ(std::count(log.begin(), log.end(), "N_WriteFileFromStream next block - " + path), 3);
  EXPECT_EQ(log.back(), "N_WriteFileFromStream end - " + path);
}

TEST_F(FileIo, WriteFileThatCannotBeWrittenThrowsAClearError) {
  WriteFileBytes(t.dir / "plain", "a file, not a folder");
  const std::string ro = t.dir / "ro.txt";
  WriteFileBytes(ro, "keep");
  std::error_code ec;
  ASSERT_TRUE(t.files->SetReadOnly(ro, true, ec));
  auto editor_held = t.dir / "held.txt";
  WriteFileBytes(editor_held, "keep");
  auto editor = HoldAsEditor(editor_held);
  t.SetUser("Language", "uk");
  // Three failing targets: a path below a plain file, a read-only file, and a file held with
  // deny-write.
  for (const std::string& path : {t.dir / "plain/sub/a.doc", ro, editor_held}) {
    SCOPED_TRACE(path);
    try {
      N_WriteFile(agent, path, "new");
      ADD_FAILURE() << "no error";
    } catch (const InOutError& error) {
      // rfind with position 0 checks that the message starts with this prefix; the error number
      // after it is left open.
      EXPECT_EQ(std::string(error.what()).rfind("File can not be written: " + path + " (I/O error ", 0), 0u)
          << error.what();
    }
  }
  // A failed write leaves the old contents in place.
  EXPECT_EQ(ReadFileBytes(ro), "keep");
  EXPECT_EQ(ReadFileBytes(editor_held), "keep");
}

TEST_F(FileIo, AppendFileAppendsOrStartsTheFile) {
  const std::string path = t.dir / "sub/a$b.part";
  N_AppendFile(agent, path, "one");  // missing: created by the write fallback, cleaned like every target
  N_AppendFile(agent, path, std::string("\0two", 4));
  EXPECT_EQ(ReadFileBytes(t.dir / "sub/a_b.part"), std::string("one\0two", 7));

  N_WriteFile(agent, t.dir / "blocks.bin", "");  // how a block-wise download starts
  N_AppendFile(agent, t.dir / "blocks.bin", "1");
  N_AppendFile(agent, t.dir / "blocks.bin", "2");
  EXPECT_EQ(ReadFileBytes(t.dir / "blocks.bin"), "12");
}

TEST_F(FileIo, AppendFileOfNothingIsARangeErrorBeforeTheFileIsTouched) {
  // An empty append throws before the target is created.
  EXPECT_THROW(N_AppendFile(agent, t.dir / "empty.part", ""), SessionError);
  EXPECT_FALSE(std::filesystem::exists(t.dir / "empty.part"));
}

TEST_F(FileIo, CopyFileCopiesInMebibyteChunksToTheCleanedTarget) {
  const std::string source = t.dir / "src.bin";
  const std::string bytes = Pattern(2'500'000);
  WriteFileBytes(source, bytes);
  std::error_code ec;
  ASSERT_TRUE(t.files->SetReadOnly(source, true, ec));
  const std::string target = t.dir.path() + "\\out\\\\c$py.bin";
  // The target comes first, the source second.
  N_CopyFile(agent, target, source);
  EXPECT_TRUE(ReadFileBytes(t.dir / "out/c_py.bin") == bytes);
  // Copies use 1,048,576-byte chunks: 2,500,000 = 2 × 1,048,576 + 402,848.
  EXPECT_EQ(Sizes(files.calls, "write", t.dir / "out/c_py.bin"),
            (std::vector<int64_t>{1'048'576, 1'048'576, 402'848}));
  EXPECT_FALSE(t.files->IsReadOnly(source));
  EXPECT_EQ(LogTexts().back(), "N_CopyFile end - " + target + " - " + source);
}

TEST_F(FileIo, CopyFileFailuresLeaveNoPartialTargetAndAreLogged) {
  const std::string source = t.dir / "src.txt";
  WriteFileBytes(source, "new");
  // Read-only target: refused, kept as it was.
  const std::string ro = t.dir / "ro.txt";
  WriteFileBytes(ro, "old");
  std::error_code ec;
  ASSERT_TRUE(t.files->SetReadOnly(ro, true, ec));
  // A failed copy is reported only through the log, not by throwing.
  N_CopyFile(agent, ro, source);
  EXPECT_EQ(ReadFileBytes(ro), "old");
  EXPECT_EQ(LogTexts().back(), "N_CopyFile failed - " + ro + " - " + source);
  // Missing source: no target, and one that was there already stays as it was.
  const std::string target = t.dir / "t.txt";
  N_CopyFile(agent, target, t.dir / "missing.txt");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(LogTexts().back(), "N_CopyFile failed - " + target + " - " + (t.dir / "missing.txt"));
  WriteFileBytes(t.dir / "kept.txt", "kept");
  N_CopyFile(agent, t.dir / "kept.txt", t.dir / "missing.txt");
  EXPECT_EQ(ReadFileBytes(t.dir / "kept.txt"), "kept");
  // A file copied onto itself, under another spelling: not emptied.
  N_CopyFile(agent, t.dir.path() + "\\.\\src.txt", source);
  EXPECT_EQ(ReadFileBytes(source), "new");
  // A source that breaks while being read: no partial target.
  files.fail_read = files.reads_seen + 2;
  WriteFileBytes(source, Pattern(3'000'000));
  N_CopyFile(agent, target, source);
  EXPECT_FALSE(std::filesystem::exists(target));
  // A target another program holds is neither written nor removed.
  const std::string held = t.dir / "held.txt";
  WriteFileBytes(held, "theirs");
  auto editor = HoldAsEditor(held);
  N_CopyFile(agent, held, source);
  EXPECT_EQ(ReadFileBytes(held), "theirs");
  // No copy failure in this test puts a message in front of the user.
  EXPECT_TRUE(t.ui.messages.empty());
}

TEST_F(FileIo, FileSize) {
  WriteFileBytes(t.dir / "empty", "");
  WriteFileBytes(t.dir / "five", "12345");
  // -1 for a missing path keeps it apart from an empty file's 0.
  EXPECT_EQ(N_FileSize(agent, t.dir / "missing"), -1);
  EXPECT_EQ(N_FileSize(agent, t.dir / "empty"), 0);
  EXPECT_EQ(N_FileSize(agent, t.dir.path() + "\\five"), 5);
  EXPECT_EQ(N_FileSize(agent, t.dir.path()), 0);  // a folder matches, with no size of its own
}

TEST_F(FileIo, ReadBlockReadsExactlyTheCountAtTheOffset) {
  const std::string path = t.dir / "b.bin";
  const std::string bytes = Pattern(10'000'001);
  WriteFileBytes(path, bytes);
  // The count comes before the offset: 5 bytes at offset 1,000,000.
  EXPECT_EQ(N_ReadBlock(agent, path, 5, 1'000'000), bytes.substr(1'000'000, 5));
  EXPECT_EQ(N_ReadBlockText(agent, path, 3, 0), bytes.substr(0, 3));
  // 10,000,000 is still allowed; from offset 1 it is exactly the rest of the 10,000,001 bytes.
  auto largest = N_ReadBlock(agent, path, 10'000'000, 1);
  ASSERT_TRUE(largest);
  EXPECT_TRUE(*largest == bytes.substr(1));
  // A block reaching past the end gives nullopt, not a short block.
  EXPECT_EQ(N_ReadBlock(agent, path, 2, 10'000'000), std::nullopt);  // reaches past the end
  EXPECT_EQ(N_ReadBlock(agent, t.dir / "missing", 1, 0), std::nullopt);
  auto editor = HoldAsEditor(path);
  EXPECT_EQ(N_ReadBlock(agent, path, 1, 0), std::nullopt);
  EXPECT_TRUE(t.ui.messages.empty());  // nothing shown
}

TEST_F(FileIo, ReadBlockOfMoreThanTenMillionBytesEndsTheProgram) {
  WriteFileBytes(t.dir / "b.bin", "x");
  t.SetUser("Language", "uk");
  try {
    // One byte over the limit ends the program, whatever the file's size.
    N_ReadBlock(agent, t.dir / "b.bin", 10'000'001, 0);
    FAIL() << "no fatal exit";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, kExitFatal);
  }
  // The fatal text goes to errors, not to messages.
  EXPECT_EQ(t.ui.errors, std::vector<std::string>{"Error: File I/O error"});
}

TEST_F(FileIo, ReadBlockPositionsBeyondTwoAndFourGibibytes) {
  const std::string path = t.dir / "sparse.bin";
  const int64_t two_gib = int64_t{1} << 31, four_gib = int64_t{1} << 32;
  // ftruncate makes a file just over 4 GiB; pwrite then puts markers past 2^31 and 2^32, offsets
  // beyond 32-bit signed and unsigned ranges.
  int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, four_gib + 100), 0);
  ASSERT_EQ(::pwrite(fd, "two", 3, two_gib + 5), 3);
  ASSERT_EQ(::pwrite(fd, "four", 4, four_gib + 7), 4);
  ::close(fd);
  EXPECT_EQ(N_FileSize(agent, path), four_gib + 100);
  EXPECT_EQ(N_ReadBlock(agent, path, 3, two_gib + 5), "two");
  EXPECT_EQ(N_ReadBlock(agent, path, 4, four_gib + 7), "four");
}

TEST(CharPos, FirstOccurrenceOneBased) {
  // Positions are 1-based, and 0 means not found.
  EXPECT_EQ(CharPos("a*b", '*'), 2);
  EXPECT_EQ(CharPos("ab", '*'), 0);
  EXPECT_EQ(CharPos("", '*'), 0);
  EXPECT_EQ(CharPos("**", '*'), 1);
}

}  // namespace
}  // namespace tessary
