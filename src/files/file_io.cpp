#include "files/file_io.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "app/agent.h"
#include "files/paths.h"
#include "settings/messages.h"

namespace tessary {
namespace {

// Read-only and its kin go before a file is read: the agent opens everything with write access.
void ClearAttributes(Files& files, const std::string& fs_path) {
  if (!files.IsReadOnly(fs_path)) return;
  std::error_code ignored;  // the open that follows reports what matters
  files.SetReadOnly(fs_path, false, ignored);
}

std::string CannotWrite(Agent& agent, const std::string& path, const std::error_code& ec) {
  return agent.lang.LangText("Bestand kan niet worden geschreven: ", "File can not be written: ") + path +
         " (" + DescribeIoError(ec) + ")";
}

// The writers' common path: clean the target, create its folder, write every byte in pieces.
void WritePieces(Agent& agent, const std::string& name, const std::string& path, std::string_view bytes) {
  agent.log.LogLine(name + " start - " + path);
  const std::string cleaned = CleanTargetPath(path);
  const std::string folder = ParentFolder(cleaned);
  if (!folder.empty()) CreateFolderPath(agent, folder);
  std::error_code ec;
  auto file = agent.files().Open(cleaned, OpenMode::kWrite, ec);
  if (!file) throw InOutError(CannotWrite(agent, cleaned, ec), ec);
  for (size_t offset = 0; offset < bytes.size();) {
    const size_t piece = std::min(static_cast<size_t>(kFilePieceSize), bytes.size() - offset);
    if (!file->Write(bytes.data() + offset, static_cast<int64_t>(piece), ec)) {
      throw InOutError(CannotWrite(agent, cleaned, ec), ec);
    }
    offset += piece;
    agent.log.LogLine(name + " next block - " + cleaned);
  }
  file.reset();
  agent.log.LogLine(name + " end - " + cleaned);
}

// The whole file in pieces of at most 1,000,000 bytes, until a read returns nothing.
bool ReadWhole(Files& files, const std::string& fs_path, std::string& out, std::error_code& ec) {
  ClearAttributes(files, fs_path);
  auto file = files.Open(fs_path, OpenMode::kRead, ec);
  if (!file) return false;
  const int64_t size = file->Size(ec);
  // Room for the last (empty) read as well, so the string never moves.
  if (size > 0) out.reserve(static_cast<size_t>(size) + kFilePieceSize);
  while (true) {
    const size_t used = out.size();
    out.resize(used + kFilePieceSize);
    const int64_t got = file->Read(out.data() + used, kFilePieceSize, ec);
    if (got < 0) return false;
    out.resize(used + static_cast<size_t>(got));
    if (got == 0) return true;
  }
}

std::optional<std::string> ReadBlock(Agent& agent, const std::string& path, int64_t count, int64_t offset) {
  if (count > kMaxBlockSize) GiveUp(agent, kFileIoError);
  if (count < 0 || offset < 0) return std::nullopt;
  Files& files = agent.files();
  const std::string fs_path = ToFsPath(path);
  ClearAttributes(files, fs_path);
  std::error_code ec;
  auto file = files.Open(fs_path, OpenMode::kRead, ec);
  if (!file) return std::nullopt;
  std::string block(static_cast<size_t>(count), '\0');
  if (file->ReadAt(block.data(), count, offset, ec) != count) return std::nullopt;
  return block;
}

}  // namespace

std::string DescribeIoError(const std::error_code& ec) {
  return IoErrorText(ec) + " (" + ec.message() + ")";
}

std::string CleanTargetPath(std::string_view path) {
  return ToFsPath(ReplaceAll(path, "$", "_"));
}

bool CopyFileContent(File& from, File& to, std::error_code& ec) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyChunkSize);
  while (true) {
    const int64_t got = from.Read(buffer.get(), kCopyChunkSize, ec);
    if (got < 0) return false;
    if (got == 0) return true;
    if (!to.Write(buffer.get(), got, ec)) return false;
  }
}

std::string N_ReadFile(Agent& agent, const std::string& path) {
  agent.log.LogLine("N_ReadFile start - " + path);
  const bool suppress_popup = agent.settings.ReadSetting("suppresspopup") == "yes";
  Files& files = agent.files();
  const std::string fs_path = ToFsPath(path);
  std::string result;
  if (files.Exists(fs_path) && !files.IsDirectory(fs_path)) {
    std::error_code ec;
    bool ok = false;
    try {
      ok = ReadWhole(files, fs_path, result, ec);
    } catch (const std::exception&) {  // a file larger than memory
      ec = std::make_error_code(std::errc::not_enough_memory);
    }
    if (!ok) {
      result = kReadFileFailure;
      if (ec == SharingViolation()) {
        if (!suppress_popup) agent.ui().MessageBox(FileInUseMessage(agent.lang));
      } else {
        agent.ui().MessageBox(
            agent.lang.LangText("Er is een fout opgetreden: ", "An error has been raised: ") +
            DescribeIoError(ec));
      }
    }
  }
  agent.log.LogLine("N_ReadFile end - " + path);
  return result;
}

void N_WriteFile(Agent& agent, const std::string& path, std::string_view content) {
  WritePieces(agent, "N_WriteFile", path, content);
}

void N_WriteFileFromStream(Agent& agent, const std::string& path, std::string&& stream) {
  std::string owned = std::move(stream);
  WritePieces(agent, "N_WriteFileFromStream", path, owned);
}

void N_AppendFile(Agent& agent, const std::string& path, std::string_view bytes) {
  if (bytes.empty()) throw RangeError("N_AppendFile of no bytes to " + path);
  std::error_code ec;
  // The writers create the cleaned name, so appending looks there too; a "$" in a name would
  // otherwise restart the file with every block.
  auto file = agent.files().Open(CleanTargetPath(path), OpenMode::kAppend, ec);
  if (file && file->Write(bytes.data(), static_cast<int64_t>(bytes.size()), ec)) return;
  file.reset();
  N_WriteFile(agent, path, bytes);
}

void N_CopyFile(Agent& agent, const std::string& target, const std::string& source) {
  agent.log.LogLine("N_CopyFile start - " + target + " - " + source);
  Files& files = agent.files();
  const std::string cleaned = CleanTargetPath(target);
  const std::string folder = ParentFolder(cleaned);
  if (!folder.empty()) CreateFolderPath(agent, folder);
  std::error_code ec;
  bool ok = false;
  auto out = files.Open(cleaned, OpenMode::kWrite, ec);
  const bool target_opened = out != nullptr;
  if (out) {
    const std::string fs_source = ToFsPath(source);
    ClearAttributes(files, fs_source);
    auto in = files.Open(fs_source, OpenMode::kRead, ec);
    try {
      ok = in && CopyFileContent(*in, *out, ec);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  out.reset();
  if (ok) {
    agent.log.LogLine("N_CopyFile end - " + target + " - " + source);
    return;
  }
  // Only a target we opened is ours to remove; one another program holds stays as it is.
  std::error_code ignored;
  if (target_opened) files.Remove(cleaned, ignored);
  agent.log.LogLine("N_CopyFile failed - " + target + " - " + source);
}

int64_t N_FileSize(Agent& agent, const std::string& path) {
  Files& files = agent.files();
  const std::string fs_path = ToFsPath(path);
  if (files.IsDirectory(fs_path)) return 0;
  return files.SizeOf(fs_path);
}

std::optional<std::string> N_ReadBlock(Agent& agent, const std::string& path, int64_t count, int64_t offset) {
  return ReadBlock(agent, path, count, offset);
}

std::optional<std::string> N_ReadBlockText(Agent& agent, const std::string& path, int64_t count,
                                           int64_t offset) {
  return ReadBlock(agent, path, count, offset);
}

int64_t CharPos(std::string_view text, char c) {
  const size_t at = text.find(c);
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

}  // namespace tessary
