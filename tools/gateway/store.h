// Documents under the gateway's root folder: safe resolution of wire names, listings with MD5
// digests, ranged reads and the writes of puts and uploads. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records.h"

namespace tessary::gateway {

// A request the gateway refuses: the HTTP status and a message for the reply.
class GatewayError : public std::runtime_error {
 public:
  GatewayError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// An open file descriptor, closed on destruction.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Reads exactly `size` bytes at `offset` unless the file ends first; returns the count read.
size_t ReadAt(int fd, char* buffer, size_t size, uint64_t offset);

class Store {
 public:
  // The hidden folder under the root where uploads are staged before they are moved into place.
  static constexpr std::string_view kStagingName = ".tessary-gateway-staging";

  explicit Store(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }

  // The components of a wire name ("\projects\a.doc" or "/projects/a.doc"): "\" and "/" both
  // separate, empty and "." components drop out. Throws GatewayError 400 for "..", a drive or stream
  // colon, a NUL byte or the staging folder.
  static std::vector<std::string> SplitWireName(std::string_view wire_name);

  // The file-system path of a wire name, checked to stay under the root (also through symbolic
  // links). Throws GatewayError 400 otherwise.
  std::filesystem::path Resolve(std::string_view wire_name) const;

  // A folder's lock key: its components joined by "\" (so "\a\b\", "a\b" and "/a//b" are one folder).
  static std::string FolderKey(std::string_view wire_dir);

  // Files below `folder` (recursively when asked): their paths relative to it with "\" separators,
  // sorted by that, and their file-system paths. A missing folder has none. The staging folder and
  // symbolic links are never listed, nor followed into other folders.
  std::vector<std::pair<std::string, std::filesystem::path>> ListFiles(const std::filesystem::path& folder,
                                                                       bool recursive) const;

  // MD5 of a whole file; cached by inode, size and modification time. nullopt when it is no regular
  // file (a symbolic link is none).
  std::optional<std::string> FileMd5(const std::filesystem::path& path);

  // Size of a regular file, nullopt when there is none.
  std::optional<uint64_t> FileSize(const std::filesystem::path& path) const;

  // Opens a regular file for reading, never through a symbolic link; throws GatewayError 404 when
  // there is none.
  FileHandle OpenForRead(const std::filesystem::path& path) const;

  // MD5 of up to `size` bytes at `offset`, read in pieces.
  std::string BlockMd5(const std::filesystem::path& path, uint64_t offset, uint64_t size) const;

  // Replaces the file by `content` (written to the staging folder, then renamed into place).
  void ReplaceFile(const std::filesystem::path& path, std::string_view content);

  // Writes `content` at `offset` of an existing file and cuts the file there, so it ends with this
  // block. `offset` must not be past the end (GatewayError 400).
  void WriteAt(const std::filesystem::path& path, uint64_t offset, std::string_view content);

  // A new empty file in the staging folder, for streamed uploads; Commit moves it into place.
  std::filesystem::path NewStagingFile();
  void Commit(const std::filesystem::path& staged, const std::filesystem::path& target);
  void Discard(const std::filesystem::path& staged) noexcept;

  // Deletes a file; true when one was there.
  bool Delete(const std::filesystem::path& path);

 private:
  void CheckInside(const std::filesystem::path& path) const;
  // Re-checks an open file by the path the system resolved for it.
  void CheckOpened(int fd) const;
  void CreateParents(const std::filesystem::path& path) const;

  std::filesystem::path root_;
  std::filesystem::path staging_;
  std::mutex write_mutex_;  // one writer at a time keeps offset writes and renames simple

  struct CachedDigest {
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    std::string md5;
  };
  std::mutex cache_mutex_;
  std::map<std::string, CachedDigest> md5_cache_;
  uint64_t staging_counter_ = 0;
};

// Folder reservations, held by users (several session keys may stand for one user).
class LockTable {
 public:
  using Lock = LockRecord;  // folder in FolderKey form

  // Grants when free or held by the same user; otherwise returns the holder.
  std::optional<std::string> TryLock(const std::string& folder, const std::string& user,
                                     const std::string& key);
  void ForceLock(const std::string& folder, const std::string& user, const std::string& key);
  // Releases when held by `user`; returns the other holder when someone else holds it.
  std::optional<std::string> Unlock(const std::string& folder, const std::string& user);
  std::vector<Lock> All() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Lock> locks_;
};

}  // namespace tessary::gateway
