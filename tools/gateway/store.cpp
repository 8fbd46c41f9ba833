/*
 * Maps wire names onto paths under a canonical root and does the gateway's file I/O there.
 * SplitWireName filters the name's components, Resolve joins them onto root_, and CheckInside
 * checks that the result, with links resolved, stays under the root. Reads and offset writes open
 * with O_NOFOLLOW, and CheckOpened then checks the descriptor's real path. Whole-file replacements
 * are written into the staging folder and renamed into place by Commit. write_mutex_ serialises
 * Commit, WriteAt and Delete, while FileMd5 keeps a per-path digest cache under its own
 * cache_mutex_. LockTable is a mutex-guarded map from folder keys to the user who holds each one.
 */
#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "codec.h"

namespace tessary::gateway {
namespace fs = std::filesystem;

namespace {

// Caps the buffer BlockMd5 allocates at 1 MiB; a smaller block allocates only its own size.
constexpr size_t kReadPiece = 1 << 20;

// Purely lexical, so callers pass paths that are already resolved: root /r with /r/a/b gives a/b
// (inside), /r/../x gives ../x (outside), and /r itself gives "." (inside).
bool IsInside(const fs::path& root, const fs::path& path) {
  auto rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Reads errno at the call, so it must run before anything else can overwrite errno.
std::string ErrnoText() {
  return std::strerror(errno);
}

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes its own descriptor before taking the other's and leaves the other at -1, so only one
// destructor closes it; a self-move does nothing.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// pread may return fewer bytes than asked, so it loops. EINTR retries the same offset, and a 0
// return means end of file, so the count falls short only at the end: size 10 at offset 95 of a
// 100-byte file returns 5.
size_t ReadAt(int fd, char* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw GatewayError(500, "read failed: " + ErrnoText());
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// fs::canonical needs an existing path, so the root is created first; that error is ignored, and a
// root that cannot be made throws from canonical instead. root_ is the real path that every later
// check compares against.
Store::Store(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  root_ = fs::canonical(root);
  staging_ = root_ / kStagingName;
  fs::create_directories(staging_);
}

// Each separator flushes the component collected so far, and the last flush covers a name with no
// trailing separator. "\a\.\b/" gives {"a","b"}, "a\..\b" throws at "..", and the staging name is
// refused only as the first component.
std::vector<std::string> Store::SplitWireName(std::string_view wire_name) {
  std::vector<std::string> parts;
  std::string current;
  auto flush = [&] {
    // Empty components come from leading, trailing or doubled separators.
    if (current.empty() || current == ".") {
      current.clear();
      return;
    }
    if (current == "..") throw GatewayError(400, "name leaves the document root: " + std::string(wire_name));
    if (current.find(':') != std::string::npos) {
      throw GatewayError(400, "name with a drive or stream colon: " + std::string(wire_name));
    }
    if (parts.empty() && current == kStagingName) throw GatewayError(400, "reserved name");
    parts.push_back(std::move(current));
    current.clear();
  };
  for (char c : wire_name) {
    // Refused before it reaches a system call, which would cut the path at the NUL.
    if (c == '\0') throw GatewayError(400, "name with a NUL byte");
    if (c == '\\' || c == '/') {
      flush();
    } else {
      current.push_back(c);
    }
  }
  flush();
  return parts;
}

// An empty or separator-only name resolves to root_ itself, which CheckInside accepts.
fs::path Store::Resolve(std::string_view wire_name) const {
  fs::path path = root_;
  for (const auto& part : SplitWireName(wire_name)) path /= part;
  CheckInside(path);
  return path;
}

// weakly_canonical resolves links in the existing prefix and keeps the missing tail lexical, so a
// file that does not exist yet can still be checked. Any error refuses the path.
void Store::CheckInside(const fs::path& path) const {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec || (real != root_ && !IsInside(root_, real))) {
    throw GatewayError(400, "name leaves the document root");
  }
}

// Always starts and ends with a backslash: "/a//b" gives "\a\b\", and a name with no components
// gives "\".
std::string Store::FolderKey(std::string_view wire_dir) {
  std::string key;
  for (const auto& part : SplitWireName(wire_dir)) {
    key += '\\';
    key += part;
  }
  return key + '\\';
}

// A missing folder fails is_directory and yields an empty list. Sorting the pairs orders them by
// the relative name first.
std::vector<std::pair<std::string, fs::path>> Store::ListFiles(const fs::path& folder, bool recursive) const {
  std::vector<std::pair<std::string, fs::path>> names;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return names;
  auto add = [&](const fs::directory_entry& entry) {
    // A link is no document: it could name a file outside the root.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return;
    std::string rel;
    // Joins components with "\" at any depth, so sub/x.doc becomes "sub\x.doc".
    for (const auto& part : entry.path().lexically_relative(folder)) {
      if (!rel.empty()) rel += '\\';
      rel += part.string();
    }
    names.emplace_back(std::move(rel), entry.path());
  };
  if (recursive) {
    // The loop shares its error code with add, so an error in either one ends the walk and keeps
    // the entries found so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Prunes the staging folder when the walk covers the root, so uploads in progress are never
      // listed.
      if (it->path() == staging_) {
        it.disable_recursion_pending();
        continue;
      }
      add(*it);
    }
  } else {
    // Here the staging folder can appear only as a directory entry, and add skips anything that is
    // not a regular file.
    for (const auto& entry : fs::directory_iterator(folder, ec)) add(entry);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// lstat makes a link at the path count as no file. A cached digest holds only while inode, size
// and nanosecond mtime all match; a file renamed into place by Commit has a new inode and misses.
std::optional<std::string> Store::FileMd5(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // tv_sec 2 with tv_nsec 5 gives 2000000005.
  int64_t mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  {
    // The lock is released before hashing, so a long read does not block lookups; two threads may
    // hash the same file, and the later store wins.
    std::lock_guard lock(cache_mutex_);
    auto it = md5_cache_.find(path.string());
    if (it != md5_cache_.end() && it->second.inode == st.st_ino && it->second.size == uint64_t(st.st_size) &&
        it->second.mtime_ns == mtime_ns) {
      return it->second.md5;
    }
  }
  // Reopens through OpenForRead, so the link and root checks apply to the bytes that are hashed.
  std::string md5 = BlockMd5(path, 0, static_cast<uint64_t>(st.st_size));
  std::lock_guard lock(cache_mutex_);
  md5_cache_[path.string()] = CachedDigest{st.st_ino, uint64_t(st.st_size), mtime_ns, md5};
  return md5;
}

std::optional<uint64_t> Store::FileSize(const fs::path& path) const {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// O_NOFOLLOW refuses a link as the last component, and fstat checks the object actually opened, so
// a folder gives 404. CheckOpened catches links in earlier components with 400.
FileHandle Store::OpenForRead(const fs::path& path) const {
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw GatewayError(404, "no such file");
  }
  CheckOpened(fd.get());
  return fd;
}

// A short read means end of file. Asking for 3 MiB of a 2.5 MiB file reads 1 MiB, 1 MiB and then
// 0.5 MiB, and stops; size 0 hashes nothing.
std::string Store::BlockMd5(const fs::path& path, uint64_t offset, uint64_t size) const {
  FileHandle fd = OpenForRead(path);
  Md5 md5;
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(size, kReadPiece)));
  uint64_t done = 0;
  while (done < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, buffer.size()));
    size_t got = ReadAt(fd.get(), buffer.data(), want, offset + done);
    md5.Update(buffer.data(), got);
    done += got;
    if (got < want) break;
  }
  return md5.FinalHex();
}

void Store::CheckOpened(int fd) const {
  // The file that was opened, wherever the folders on its way led: it must lie inside the root.
  std::error_code ec;
  // Relies on /proc, where the link names the path the kernel holds for the open file; a read
  // error refuses the file.
  const fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec || !IsInside(root_, real)) throw GatewayError(400, "name leaves the document root");
}

// The parents are created first, so that CheckInside resolves them as real folders.
void Store::CreateParents(const fs::path& path) const {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw GatewayError(409, "cannot create the folder: " + ec.message());
  CheckInside(path);
}

// The process id plus a counter bumped under write_mutex_ keeps names distinct within the process.
// O_EXCL with O_NOFOLLOW fails rather than reuse or follow an existing entry. The descriptor
// closes on return, and callers reopen the path.
fs::path Store::NewStagingFile() {
  fs::path staged;
  {
    std::lock_guard lock(write_mutex_);
    staged = staging_ / ("upload-" + std::to_string(::getpid()) + "-" + std::to_string(++staging_counter_));
  }
  ::unlink(staged.c_str());  // a leftover of an earlier run with this process id, never followed
  FileHandle fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) throw GatewayError(500, "cannot create a staging file: " + ErrnoText());
  return staged;
}

// Parent creation, the folder check and the rename happen together under write_mutex_. rename
// replaces an existing file in one step, so readers see either the old content or the new. On
// error the staged file stays for the caller to Discard.
void Store::Commit(const fs::path& staged, const fs::path& target) {
  std::lock_guard lock(write_mutex_);
  CreateParents(target);
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw GatewayError(409, "a folder has that name");
  fs::rename(staged, target, ec);
  if (ec) throw GatewayError(500, "cannot store the file: " + ec.message());
}

void Store::Discard(const fs::path& staged) noexcept {
  std::error_code ec;
  fs::remove(staged, ec);
}

// The staged file is written and closed in the inner block before Commit renames it, and every
// failure path removes it.
void Store::ReplaceFile(const fs::path& path, std::string_view content) {
  fs::path staged = NewStagingFile();
  {
    FileHandle fd(::open(staged.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    size_t done = 0;
    while (fd && done < content.size()) {
      ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
      // EINTR retries, while 0 or a negative count throws, so the loop cannot spin.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Discard(staged);
        throw GatewayError(500, "write failed: " + ErrnoText());
      }
      done += static_cast<size_t>(n);
    }
  }
  try {
    Commit(staged, path);
  } catch (...) {
    Discard(staged);
    throw;
  }
}

// Holds write_mutex_ throughout, so the size check, the write and the truncate are not interleaved
// with other writers. With a 100-byte file, offset 40 with 10 bytes leaves 50 bytes, offset 100
// appends, and offset 101 is refused.
void Store::WriteAt(const fs::path& path, uint64_t offset, std::string_view content) {
  std::lock_guard lock(write_mutex_);
  // A missing file counts as empty, so a first block appended at offset 0 creates it.
  if (offset == 0) CreateParents(path);
  // A link in the file's place is refused, dangling or not: it could lead out of the root.
  FileHandle fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (offset == 0 ? O_CREAT : 0), 0644));
  struct stat st {};
  // ELOOP is what O_NOFOLLOW reports when the last component is a link.
  if (!fd && errno == ELOOP) throw GatewayError(409, "a symbolic link has that name");
  // Only happens when offset is above 0, because offset 0 creates the file; a missing file reports
  // size 0.
  if (!fd && errno == ENOENT) {
    throw GatewayError(400, "offset " + std::to_string(offset) + " is past the end of the file (0 bytes)");
  }
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw GatewayError(409, "cannot write the file");
  }
  // Runs before any byte is written, so a path that leads out through a parent link changes
  // nothing.
  CheckOpened(fd.get());
  if (offset > static_cast<uint64_t>(st.st_size)) {
    throw GatewayError(400, "offset " + std::to_string(offset) + " is past the end of the file (" +
                                std::to_string(st.st_size) + " bytes)");
  }
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n =
        ::pwrite(fd.get(), content.data() + done, content.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw GatewayError(500, "write failed: " + ErrnoText());
    done += static_cast<size_t>(n);
  }
  // Cuts off whatever lay past the block.
  if (::ftruncate(fd.get(), static_cast<off_t>(offset + content.size())) != 0) {
    throw GatewayError(500, "truncate failed: " + ErrnoText());
  }
}

// symlink_status makes a link, like a folder, count as no file, so neither is removed and the
// result is false.
bool Store::Delete(const fs::path& path) {
  std::lock_guard lock(write_mutex_);
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
  return fs::remove(path, ec);
}

// The same user locking again replaces the record and takes the newer key; on a conflict the
// holder's user is returned.
std::optional<std::string> LockTable::TryLock(const std::string& folder, const std::string& user,
                                              const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = locks_.find(folder);
  if (it != locks_.end() && it->second.user != user) return it->second.user;
  locks_[folder] = Lock{folder, user, key};
  return std::nullopt;
}

// Replaces any holder without checking.
void LockTable::ForceLock(const std::string& folder, const std::string& user, const std::string& key) {
  std::lock_guard lock(mutex_);
  locks_[folder] = Lock{folder, user, key};
}

// A folder with no lock also returns nullopt, just as a successful release does.
std::optional<std::string> LockTable::Unlock(const std::string& folder, const std::string& user) {
  std::lock_guard lock(mutex_);
  auto it = locks_.find(folder);
  if (it == locks_.end()) return std::nullopt;
  if (it->second.user != user) return it->second.user;
  locks_.erase(it);
  return std::nullopt;
}

// Copies the locks in map order, which is sorted by folder key.
std::vector<LockTable::Lock> LockTable::All() const {
  std::lock_guard lock(mutex_);
  std::vector<Lock> all;
  for (const auto& [folder, l] : locks_) all.push_back(l);
  return all;
}

void LockTable::Clear() {
  std::lock_guard lock(mutex_);
  locks_.clear();
}

}  // namespace tessary::gateway
