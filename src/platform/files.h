#pragma once
// The local file system as the core needs it. Sharing modes are modelled with advisory OFD locks:
// an application that holds a document "deny write" holds a read lock; the agent's own opens ask for
// write access and fail with the sharing violation ("I/O error 32") while such a lock is held; an
// exclusive open takes a write lock that must be granted.
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace tessary {

// The error the file functions report for a sharing violation.
inline constexpr int kSharingViolation = 32;
const std::error_category& FileErrorCategory();
inline std::error_code SharingViolation() {
  return {kSharingViolation, FileErrorCategory()};
}
// "I/O error N": the text the agent shows and tests for.
std::string IoErrorText(const std::error_code& ec);

class File {
 public:
  virtual ~File() = default;
  // Reads up to `size` bytes at the current position; 0 at the end.
  virtual int64_t Read(void* buffer, int64_t size, std::error_code& ec) = 0;
  // Reads up to `size` bytes at `offset` without moving the position.
  virtual int64_t ReadAt(void* buffer, int64_t size, int64_t offset, std::error_code& ec) = 0;
  // Writes all bytes at the current position (at the end for an append handle).
  virtual bool Write(const void* data, int64_t size, std::error_code& ec) = 0;
  virtual bool Flush(std::error_code& ec) = 0;  // to stable storage
  virtual int64_t Size(std::error_code& ec) = 0;
};

enum class OpenMode {
  kRead,           // existing file, read and write access, others may read and write
  kWrite,          // create or truncate, read and write access, others may read and write
  kAppend,         // existing file, positioned at its end
  kExclusive,      // existing file, nobody else may hold it (write lock granted or failure)
  kDenyWrite,      // existing file read-only, others may read but not write (how an editor holds it)
  kExclusiveRead,  // existing file read-only, held by nobody else (a read-only file too)
};

struct DirEntry {
  std::string name;  // without the folder
  bool is_directory = false;
  int64_t size = 0;
};

class Files {
 public:
  virtual ~Files() = default;
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::error_code& ec) = 0;
  virtual bool Exists(const std::string& path) = 0;  // any kind of entry
  virtual bool IsDirectory(const std::string& path) = 0;
  virtual bool IsLink(const std::string& path) = 0;     // a symbolic link itself, whatever it points to
  virtual int64_t SizeOf(const std::string& path) = 0;  // -1 when nothing is there
  virtual bool CreateDirectory(const std::string& path, std::error_code& ec) = 0;  // one level, mode 0700
  // A file, a link (never what it points to) or an empty folder.
  virtual bool Remove(const std::string& path, std::error_code& ec) = 0;
  virtual std::vector<DirEntry> List(const std::string& folder, std::error_code& ec) = 0;
  virtual bool IsReadOnly(const std::string& path) = 0;
  virtual bool SetReadOnly(const std::string& path, bool read_only, std::error_code& ec) = 0;
  virtual bool Rename(const std::string& from, const std::string& to, std::error_code& ec) = 0;
  // A real folder (not a link) of this user that nobody else may write into.
  virtual bool IsPrivateFolder(const std::string& path) = 0;
  // An existing folder that others may write into becomes private (0700) when this user owns it;
  // false (and `ec`) when it belongs to someone else or is no folder. One nobody else may write into
  // stays as it is. Adapters that know no owners accept only folders that are private already.
  virtual bool MakeFolderPrivate(const std::string& path, std::error_code& ec) {
    if (IsPrivateFolder(path)) return true;
    ec = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
  // The absolute path with every link resolved; "" when it does not exist.
  virtual std::string CanonicalPath(const std::string& path) = 0;
};

std::unique_ptr<Files> MakePosixFiles();

}  // namespace tessary
