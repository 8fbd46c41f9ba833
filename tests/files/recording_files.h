#pragma once
// The real file system with a window on it: every read and write of an opened file is recorded with
// its size (and offset), and a chosen read can be made to fail as a broken disk would.
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tessary::testing {

struct FileCall {
  std::string path;
  std::string kind;  // "read", "read_at", "write"
  int64_t size = 0;  // as asked
  int64_t offset = -1;
  bool operator==(const FileCall&) const = default;
};

class RecordingFiles : public Files {
 public:
  explicit RecordingFiles(Files& real) : real_(real) {}

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::error_code& ec) override;
  bool Exists(const std::string& path) override { return real_.Exists(path); }
  bool IsDirectory(const std::string& path) override { return real_.IsDirectory(path); }
  bool IsLink(const std::string& path) override { return real_.IsLink(path); }
  int64_t SizeOf(const std::string& path) override { return real_.SizeOf(path); }
  bool CreateDirectory(const std::string& path, std::error_code& ec) override {
    return real_.CreateDirectory(path, ec);
  }
  bool Remove(const std::string& path, std::error_code& ec) override { return real_.Remove(path, ec); }
  std::vector<DirEntry> List(const std::string& folder, std::error_code& ec) override {
    return real_.List(folder, ec);
  }
  bool IsReadOnly(const std::string& path) override { return real_.IsReadOnly(path); }
  bool SetReadOnly(const std::string& path, bool read_only, std::error_code& ec) override {
    return real_.SetReadOnly(path, read_only, ec);
  }
  bool Rename(const std::string& from, const std::string& to, std::error_code& ec) override {
    return real_.Rename(from, to, ec);
  }
  bool IsPrivateFolder(const std::string& path) override { return real_.IsPrivateFolder(path); }
  bool MakeFolderPrivate(const std::string& path, std::error_code& ec) override {
    return real_.MakeFolderPrivate(path, ec);
  }
  std::string CanonicalPath(const std::string& path) override { return real_.CanonicalPath(path); }

  // Reads and writes of every file opened through this port, in order.
  std::vector<FileCall> calls;
  // The read (1-based, counting "read" and "read_at" calls) that fails with an I/O error; 0 = none.
  int fail_read = 0;
  int reads_seen = 0;

 private:
  Files& real_;
};

}  // namespace tessary::testing
