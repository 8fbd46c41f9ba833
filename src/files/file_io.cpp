/*
 * Reads, writes, appends and copies local files through the `Files` layer that `Services`
 * provides. Both writers go through WritePieces, which cleans the target path, creates its folder
 * and writes in kFilePieceSize pieces, throwing InOutError on failure. The whole-file read and the
 * one-byte probe share ReadFrame, which turns an unreadable file into kReadFileFailure plus a
 * message, so only the read callback differs between them. Block reads return nothing unless every
 * requested byte arrived. Each read path clears a read-only mark with ClearAttributes before it
 * opens the file.
 */
#include "files/file_io.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/paths.h"
#include "files/folders.h"
#include "settings/messages.h"
#include "settings/services.h"

namespace tessary {
namespace {

// Builds the user's message in the session language from the cleaned path and the error's
// description; both throw sites in WritePieces use it.
std::string CannotWrite(Services& services, const std::string& path, const std::error_code& ec) {
  return services.lang.LangText("Bestand kan niet worden geschreven: ", "File can not be written: ") + path +
         " (" + DescribeIoError(ec) + ")";
}

// The writers' common path: clean the target, create its folder, write every byte in pieces.
void WritePieces(Services& services, const std::string& name, const std::string& path,
                 std::string_view bytes) {
  services.log.LogLine(name + " start - " + path);
  // From here on only the cleaned path is used (folder, open and log lines); the caller's path
  // appears only in the start line.
  const std::string cleaned = CleanTargetPath(path);
  const std::string folder = ParentFolder(cleaned);
  // A bare file name has no parent folder, so there is nothing to create.
  if (!folder.empty()) CreateFolderPath(services, folder);
  std::error_code ec;
  auto file = services.files().Open(cleaned, OpenMode::kWrite, ec);
  // Failing to open throws before any byte is written, so an existing file may already be
  // truncated or untouched depending on where the open failed.
  if (!file) throw InOutError(CannotWrite(services, cleaned, ec), ec);
  for (size_t offset = 0; offset < bytes.size();) {
    // 2,500,000 bytes go out as 1,000,000, 1,000,000 and 500,000, with one log line each; empty
    // content skips the loop and leaves an empty file.
    const size_t piece = std::min(static_cast<size_t>(kFilePieceSize), bytes.size() - offset);
    if (!file->Write(bytes.data() + offset, static_cast<int64_t>(piece), ec)) {
      throw InOutError(CannotWrite(services, cleaned, ec), ec);
    }
    offset += piece;
    services.log.LogLine(name + " next block - " + cleaned);
  }
  // Closes the file before the end line is logged.
  file.reset();
  services.log.LogLine(name + " end - " + cleaned);
}

// The whole file in pieces of at most 1,000,000 bytes, until a read returns nothing.
bool ReadWhole(Files& files, const std::string& fs_path, std::string& out, std::error_code& ec) {
  ClearAttributes(files, fs_path);
  auto file = files.Open(fs_path, OpenMode::kRead, ec);
  if (!file) return false;
  // A failing Size only skips the reserve; the loop below reads until a read returns nothing
  // either way.
  const int64_t size = file->Size(ec);
  // Room for the last (empty) read as well, so the string never moves.
  if (size > 0) out.reserve(static_cast<size_t>(size) + kFilePieceSize);
  while (true) {
    const size_t used = out.size();
    // Grows by a full piece, reads into it, then shrinks to what arrived: a 2,400,000-byte file
    // reads 1,000,000, 1,000,000, 400,000, then 0.
    out.resize(used + kFilePieceSize);
    const int64_t got = file->Read(out.data() + used, kFilePieceSize, ec);
    // A negative count is a read error; the partly filled string is then replaced by ReadFrame
    // with kReadFileFailure.
    if (got < 0) return false;
    out.resize(used + static_cast<size_t>(got));
    if (got == 0) return true;
  }
}

std::optional<std::string> ReadBlock(Services& services, const std::string& path, int64_t count,
                                     int64_t offset) {
  // The size limit is checked before the range checks, so a too-large count goes to GiveUp even
  // when it would otherwise be rejected.
  if (count > kMaxBlockSize) GiveUp(services, kFileIoError);
  // A negative count or offset returns nothing without opening the file.
  if (count < 0 || offset < 0) return std::nullopt;
  Files& files = services.files();
  const std::string fs_path = ToFsPath(path);
  ClearAttributes(files, fs_path);
  std::error_code ec;
  auto file = files.Open(fs_path, OpenMode::kRead, ec);
  if (!file) return std::nullopt;
  std::string block(static_cast<size_t>(count), '\0');
  // A short read returns nothing: 50 bytes at offset 80 of a 100-byte file yield only 20, so no
  // block.
  if (file->ReadAt(block.data(), count, offset, ec) != count) return std::nullopt;
  return block;
}

}  // namespace

std::string DescribeIoError(const std::error_code& ec) {
  return IoErrorText(ec) + " (" + ec.message() + ")";
}

void ClearAttributes(Files& files, const std::string& fs_path) {
  // Only a file marked read-only is touched; failing to clear the mark is ignored because the
  // following open reports the real problem.
  if (!files.IsReadOnly(fs_path)) return;
  std::error_code ignored;
  files.SetReadOnly(fs_path, false, ignored);
}

bool CopyFileContent(File& from, File& to, std::error_code& ec) {
  // One uninitialised buffer is reused for every chunk.
  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyChunkSize);
  while (true) {
    // Stops at the first failing read or write, leaving the bytes already written in `to`; a
    // zero-byte read ends the copy successfully.
    const int64_t got = from.Read(buffer.get(), kCopyChunkSize, ec);
    if (got < 0) return false;
    if (got == 0) return true;
    if (!to.Write(buffer.get(), got, ec)) return false;
  }
}

namespace {

// The frame of N_ReadFile: its log lines, "" for a missing file, and a file that exists but cannot be
// read told to the user and marked. `read` fills the result from the existing file.
template <typename Read>
std::string ReadFrame(Services& services, const std::string& path, Read read) {
  services.log.LogLine("N_ReadFile start - " + path);
  // Read once up front; it only silences the sharing-violation message, not other errors.
  const bool suppress_popup = services.settings.ReadSetting("suppresspopup") == "yes";
  Files& files = services.files();
  const std::string fs_path = ToFsPath(path);
  std::string result;
  // A missing path or a folder leaves the result "" with no message.
  if (files.Exists(fs_path) && !files.IsDirectory(fs_path)) {
    std::error_code ec;
    bool ok = false;
    try {
      ok = read(files, fs_path, result, ec);
    } catch (const std::exception&) {  // a file larger than memory
      ec = std::make_error_code(std::errc::not_enough_memory);
    }
    if (!ok) {
      result = kReadFileFailure;
      // Only a sharing violation can be silenced; every other error always shows a message.
      if (ec == SharingViolation()) {
        if (!suppress_popup) services.ui().MessageBox(FileInUseMessage(services.lang));
      } else {
        services.ui().MessageBox(
            services.lang.LangText("Er is een fout opgetreden: ", "An error has been raised: ") +
            DescribeIoError(ec));
      }
    }
  }
  services.log.LogLine("N_ReadFile end - " + path);
  return result;
}

bool ReadFirstByte(Files& files, const std::string& fs_path, std::string& out, std::error_code& ec) {
  ClearAttributes(files, fs_path);
  auto file = files.Open(fs_path, OpenMode::kRead, ec);
  if (!file) return false;
  // An empty file reads 0 bytes and leaves "", which the probe reports as empty or missing.
  out.resize(1);
  const int64_t got = file->Read(out.data(), 1, ec);
  if (got < 0) return false;
  out.resize(static_cast<size_t>(got));
  return true;
}

}  // namespace

std::string N_ReadFile(Services& services, const std::string& path) {
  return ReadFrame(services, path, ReadWhole);
}

FileReadability N_ProbeReadFile(Services& services, const std::string& path) {
  const std::string first = ReadFrame(services, path, ReadFirstByte);
  // A single byte can never equal kReadFileFailure, so the three outcomes stay distinct.
  if (first == kReadFileFailure) return FileReadability::kFailure;
  return first.empty() ? FileReadability::kEmptyOrMissing : FileReadability::kReadable;
}

void N_WriteFile(Services& services, const std::string& path, std::string_view content) {
  WritePieces(services, "N_WriteFile", path, content);
}

void N_WriteFileFromStream(Services& services, const std::string& path, std::string&& stream) {
  // Taking ownership here releases the content when this function returns, also when WritePieces
  // throws.
  std::string owned = std::move(stream);
  WritePieces(services, "N_WriteFileFromStream", path, owned);
}

void N_AppendFile(Services& services, const std::string& path, std::string_view bytes) {
  // Rejected before any open.
  if (bytes.empty()) throw RangeError("N_AppendFile of no bytes to " + path);
  std::error_code ec;
  // The writers create the cleaned name, so appending looks there too; a "$" in a name would
  // otherwise restart the file with every block.
  auto file = services.files().Open(CleanTargetPath(path), OpenMode::kAppend, ec);
  // Opening for append and writing all bytes in one call is the whole job when both succeed.
  if (file && file->Write(bytes.data(), static_cast<int64_t>(bytes.size()), ec)) return;
  // Closes any open handle before N_WriteFile reopens the same name; that rewrite truncates, so
  // the file then holds only these bytes.
  file.reset();
  N_WriteFile(services, path, bytes);
}

void N_CopyFile(Services& services, const std::string& target, const std::string& source) {
  services.log.LogLine("N_CopyFile start - " + target + " - " + source);
  Files& files = services.files();
  const std::string cleaned = CleanTargetPath(target);
  const std::string fs_source = ToFsPath(source);
  // A file copied onto itself would be emptied by the truncation of the target.
  const std::string real_source = files.CanonicalPath(fs_source);
  // An empty canonical source skips the check and lets the open below decide.
  if (!real_source.empty() && real_source == files.CanonicalPath(cleaned)) {
    services.log.LogLine("N_CopyFile same file - " + target + " - " + source);
    return;
  }
  std::error_code ec;
  bool ok = false;
  bool target_opened = false;
  // The source first: a source that cannot be read leaves an existing target as it was.
  ClearAttributes(files, fs_source);
  // When this open fails the target is never opened, `target_opened` stays false and an existing
  // target is kept.
  auto in = files.Open(fs_source, OpenMode::kRead, ec);
  std::unique_ptr<File> out;
  if (in) {
    const std::string folder = ParentFolder(cleaned);
    if (!folder.empty()) CreateFolderPath(services, folder);
    out = files.Open(cleaned, OpenMode::kWrite, ec);
    target_opened = out != nullptr;
    // An allocation failure for the copy buffer counts as a failed copy rather than escaping.
    try {
      ok = out && CopyFileContent(*in, *out, ec);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // The target is closed before it may be removed below.
  out.reset();
  if (ok) {
    services.log.LogLine("N_CopyFile end - " + target + " - " + source);
    return;
  }
  // Only a target we opened is ours to remove; one another program holds stays as it is.
  std::error_code ignored;
  if (target_opened) files.Remove(cleaned, ignored);
  services.log.LogLine("N_CopyFile failed - " + target + " - " + source);
}

int64_t N_FileSize(Services& services, const std::string& path) {
  Files& files = services.files();
  const std::string fs_path = ToFsPath(path);
  // A folder reports 0; anything else reports whatever SizeOf gives.
  if (files.IsDirectory(fs_path)) return 0;
  return files.SizeOf(fs_path);
}

std::optional<std::string> N_ReadBlock(Services& services, const std::string& path, int64_t count,
                                       int64_t offset) {
  return ReadBlock(services, path, count, offset);
}

std::optional<std::string> N_ReadBlockText(Services& services, const std::string& path, int64_t count,
                                           int64_t offset) {
  // Same call as N_ReadBlock, so both return identical bytes.
  return ReadBlock(services, path, count, offset);
}

int64_t CharPos(std::string_view text, char c) {
  const size_t at = text.find(c);
  // Turns the 0-based index into a 1-based one: "abc" and 'b' give 2; an absent character gives 0.
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

}  // namespace tessary
