/*
 * Files and File on POSIX. Sharing modes are imitated with open-file-description locks over the
 * whole file, either taken or only probed, and the read-only attribute is the owner's write bit.
 * An open that meets another holder fails with the sharing-violation code of FileErrorCategory,
 * and each PosixFile owns its descriptor until it is destroyed.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tessary {
namespace {

// Only kSharingViolation has its own message; every other code reads "file error".
// FileErrorCategory hands out one static instance.
class FileErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "tessary-files"; }
  std::string message(int code) const override {
    return code == kSharingViolation ? "sharing violation" : "file error";
  }
};

std::error_code Errno() {
  return {errno, std::generic_category()};
}

// Another process holds a lock that conflicts with `type` on the whole file.
bool LockConflicts(int fd, short type) {
  struct flock probe {};
  probe.l_type = type;
  probe.l_whence = SEEK_SET;
  // A zero l_start and l_len cover the whole file. A failed probe counts as no conflict, and a
  // lock held through another open of the same process still conflicts.
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

// The read-only attribute binds everyone, the administrator too, as it does on the desktop systems
// the agent was born on; the permission bits alone would not stop root.
bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  // Only regular files count, and only the owner's bit: 0444 is read-only, 0644 is not, and a
  // folder or a missing path never is.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool TakeLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  // F_OFD_SETLK does not wait: a conflicting lock makes it fail at once. The lock lasts as long as
  // the descriptor stays open.
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // Closing the descriptor also drops any lock taken through it.
  ~PosixFile() override { ::close(fd_); }

  int64_t Read(void* buffer, int64_t size, std::error_code& ec) override {
    return ReadFully(buffer, size, -1, ec);
  }

  int64_t ReadAt(void* buffer, int64_t size, int64_t offset, std::error_code& ec) override {
    return ReadFully(buffer, size, offset, ec);
  }

  bool Write(const void* data, int64_t size, std::error_code& ec) override {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
      // The loop carries on after a partial write and retries on EINTR.
      ssize_t n = ::write(fd_, in, static_cast<size_t>(size));
      if (n < 0) {
        if (errno == EINTR) continue;
        ec = Errno();
        return false;
      }
      in += n;
      size -= n;
    }
    return true;
  }

  bool Flush(std::error_code& ec) override {
    // fsync pushes the data to storage, not just out of a buffer.
    if (::fsync(fd_) == 0) return true;
    ec = Errno();
    return false;
  }

  int64_t Size(std::error_code& ec) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      ec = Errno();
      return -1;
    }
    return st.st_size;
  }

 private:
  // Reads until `size` bytes or the end; at the current position when `offset` is negative.
  int64_t ReadFully(void* buffer, int64_t size, int64_t offset, std::error_code& ec) {
    int64_t total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < size) {
      const auto want = static_cast<size_t>(size - total);
      ssize_t n =
          offset < 0 ? ::read(fd_, out + total, want) : ::pread(fd_, out + total, want, offset + total);
      if (n < 0) {
        if (errno == EINTR) continue;
        ec = Errno();
        return -1;
      }
      if (n == 0) break;
      total += n;
    }
    return total;
  }

  int fd_;
};

class PosixFiles : public Files {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::error_code& ec) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead:
      case OpenMode::kExclusive:
        flags |= O_RDWR;
        break;
      case OpenMode::kWrite:
        flags |= O_RDWR | O_CREAT;
        break;
      case OpenMode::kAppend:
        flags |= O_RDWR | O_APPEND;
        break;
      case OpenMode::kDenyWrite:
      case OpenMode::kExclusiveRead:
        flags |= O_RDONLY;
        break;
    }
    // The check comes before open, so a file without the owner's write bit is refused even to
    // root; the two read-only modes skip it.
    if (mode != OpenMode::kDenyWrite && mode != OpenMode::kExclusiveRead && IsReadOnlyFile(path)) {
      ec = std::make_error_code(std::errc::permission_denied);
      return nullptr;
    }
    // The 0600 mode applies only when kWrite creates the file.
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
      ec = Errno();
      return nullptr;
    }
    // The descriptor is wrapped first, so every failure return below closes it through the
    // destructor.
    auto file = std::make_unique<PosixFile>(fd);
    bool shared_ok = true;
    switch (mode) {
      case OpenMode::kExclusive:
        shared_ok = TakeLock(fd, F_WRLCK);
        break;
      case OpenMode::kDenyWrite:
        shared_ok = TakeLock(fd, F_RDLCK);
        break;
      case OpenMode::kExclusiveRead:
        // A write lock needs write access; asking whether one would be granted tells the same.
        shared_ok = !LockConflicts(fd, F_WRLCK);
        break;
      default:
        // kRead, kWrite and kAppend take no lock; they only fail while another open holds any lock
        // on the file.
        shared_ok = !LockConflicts(fd, F_WRLCK);
        break;  // we ask for write access
    }
    if (!shared_ok) {
      ec = SharingViolation();
      return nullptr;
    }
    // Truncate only once we know nobody holds the file.
    if (mode == OpenMode::kWrite && ::ftruncate(fd, 0) != 0) {
      ec = Errno();
      return nullptr;
    }
    return file;
  }

  bool Exists(const std::string& path) override {
    struct stat st {};
    // lstat makes a link whose target is gone still exist.
    return ::lstat(path.c_str(), &st) == 0;
  }

  bool IsDirectory(const std::string& path) override {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool IsLink(const std::string& path) override {
    // A trailing slash would make lstat follow the link.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  int64_t SizeOf(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_size;
  }

  bool CreateDirectory(const std::string& path, std::error_code& ec) override {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    ec = Errno();
    return false;
  }

  bool Remove(const std::string& path, std::error_code& ec) override {
    // A link goes as a link: what it points to neither matters nor changes.
    if (!IsLink(path) && IsReadOnlyFile(path)) {
      ec = std::make_error_code(std::errc::permission_denied);
      return false;
    }
    // remove deletes a file, a link or an empty folder.
    if (::remove(path.c_str()) == 0) return true;
    ec = Errno();
    return false;
  }

  std::vector<DirEntry> List(const std::string& folder, std::error_code& ec) override {
    std::vector<DirEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      ec = Errno();
      return entries;
    }
    while (dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      // When fstatat fails, the entry stays a non-folder of size 0.
      DirEntry entry{e->d_name, false, 0};
      struct stat st {};
      // A link is listed as what it is, never followed into another tree.
      if (::fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.is_directory = S_ISDIR(st.st_mode);
        // For a link, lstat's size is the length of the target's path.
        entry.size = st.st_size;
      }
      entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
  }

  bool IsReadOnly(const std::string& path) override { return IsReadOnlyFile(path); }

  bool SetReadOnly(const std::string& path, bool read_only, std::error_code& ec) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      ec = Errno();
      return false;
    }
    mode_t mode = st.st_mode & 07777;
    // Making a file read-only clears all three write bits, but making it writable sets only the
    // owner's: 0664 becomes 0444, then 0644.
    mode = read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(path.c_str(), mode) == 0) return true;
    ec = Errno();
    return false;
  }

  bool Rename(const std::string& from, const std::string& to, std::error_code& ec) override {
    // rename replaces an existing target in one step, but only within one file system.
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    ec = Errno();
    return false;
  }

  bool IsPrivateFolder(const std::string& path) override {
    // A trailing slash would make lstat follow a link.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Only the write bits of group and others count here, so 0755 is private and 0775 is not.
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  }

  bool MakeFolderPrivate(const std::string& path, std::error_code& ec) override {
    // The folder the path leads to, through a link too: a link of the user's own choosing is fine.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      ec = Errno();
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      ec = std::make_error_code(std::errc::not_a_directory);
      return false;
    }
    // A folder nobody else can write to passes without an owner check or a chmod.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    if (st.st_uid != ::geteuid()) {
      ec = std::make_error_code(std::errc::operation_not_permitted);
      return false;
    }
    // 0700 takes away all group and other bits, read and enter too.
    if (::chmod(path.c_str(), 0700) == 0) return true;
    ec = Errno();
    return false;
  }

  std::string CanonicalPath(const std::string& path) override {
    char* resolved = ::realpath(path.c_str(), nullptr);
    // Any missing component of the path makes realpath fail, and the result is empty.
    if (resolved == nullptr) return {};
    std::string result = resolved;
    std::free(resolved);
    return result;
  }
};

}  // namespace

const std::error_category& FileErrorCategory() {
  static const FileErrors category;
  return category;
}

std::string IoErrorText(const std::error_code& ec) {
  // Only the number is shown: errno 13 gives "I/O error 13".
  return "I/O error " + std::to_string(ec.value());
}

std::unique_ptr<Files> MakePosixFiles() {
  return std::make_unique<PosixFiles>();
}

}  // namespace tessary
