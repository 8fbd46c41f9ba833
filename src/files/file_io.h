#pragma once
// Reading, writing and copying the agent's local files. Paths may be joined texts with "\" or "/";
// file content is bytes and is never re-encoded. Reads and writes go in pieces of 1,000,000 bytes and
// copies in 1,048,576-byte chunks, so only `N_ReadFile`, whose job it is, holds a whole file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/exit.h"
#include "platform/files.h"

namespace tessary {

class Services;

// What `N_ReadFile` returns for a file that exists but cannot be read.
inline constexpr const char* kReadFileFailure = "N_ReadFile_Failure";

inline constexpr int64_t kFilePieceSize = 1'000'000;
inline constexpr int64_t kCopyChunkSize = 1'048'576;
inline constexpr int64_t kMaxBlockSize = 10'000'000;

// A file that could not be created, opened or written. It stops the session like any other
// `SessionError`; `code()` tells a sharing violation from the rest.
class InOutError : public SessionError {
 public:
  InOutError(const std::string& what, std::error_code code) : SessionError(what), code_(code) {}
  std::error_code code() const { return code_; }

 private:
  std::error_code code_;
};

// "I/O error 13 (Permission denied)"; the sharing violation reads "I/O error 32 (sharing violation)".
std::string DescribeIoError(const std::error_code& ec);

// The file's bytes; "" when there is no such file; `kReadFileFailure` when it cannot be read (a
// file another program holds open shows the "file in use" message unless `suppresspopup` is "yes").
// Never throws an I/O error.
std::string N_ReadFile(Services& services, const std::string& path);

// What `N_ReadFile` would make of a file, without holding its content: a large document is only
// opened and its first byte read. A file that cannot be read is told to the user the same way.
enum class FileReadability { kEmptyOrMissing, kReadable, kFailure };
FileReadability N_ProbeReadFile(Services& services, const std::string& path);

// Creates or truncates the cleaned target (and its folder) and writes every byte. Throws
// `InOutError` when the file cannot be created or written.
void N_WriteFile(Services& services, const std::string& path, std::string_view content);

// As `N_WriteFile`; the stream is consumed (released when the function returns).
void N_WriteFileFromStream(Services& services, const std::string& path, std::string&& stream);

// Appends to the file that `N_WriteFile` would write for this path; when that fails for any reason,
// writes the bytes as a new file with `N_WriteFile`. An empty `bytes` is a range error, before the
// file is touched.
void N_AppendFile(Services& services, const std::string& path, std::string_view bytes);

// Copies `source` to the cleaned `target`. On failure the partial target is removed and
// "N_CopyFile failed - " is logged; nothing is thrown, callers look at the target afterwards.
void N_CopyFile(Services& services, const std::string& target, const std::string& source);

// The size in bytes; -1 when nothing is there; 0 for a folder.
int64_t N_FileSize(Services& services, const std::string& path);

// Exactly `count` bytes at `offset` (64-bit positions, right for files of any size), or nothing
// when they cannot all be read. A count above 10,000,000 ends the program with "File I/O error".
std::optional<std::string> N_ReadBlock(Services& services, const std::string& path, int64_t count,
                                       int64_t offset);
// The same bytes, for callers that treat the block as text.
std::optional<std::string> N_ReadBlockText(Services& services, const std::string& path, int64_t count,
                                           int64_t offset);

// 1-based position of the first `c` in `text`; 0 when absent.
int64_t CharPos(std::string_view text, char c);

// Makes a read-only file writable again before the agent opens it (it opens everything with write
// access); the open that follows reports what matters.
void ClearAttributes(Files& files, const std::string& fs_path);

// Copies everything from `from`'s position to its end into `to`, in 1,048,576-byte chunks.
bool CopyFileContent(File& from, File& to, std::error_code& ec);

}  // namespace tessary
