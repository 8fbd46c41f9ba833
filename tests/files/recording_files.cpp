/*
 * Wraps each file opened through RecordingFiles in a RecordingFile that forwards to the real file
 * while appending a FileCall to the owner's calls. Reads and positioned reads share the owner's
 * reads_seen counter, so fail_read picks the n-th read across every opened file; that read reports
 * an I/O error without reaching the real file. Writes, flushes and size queries are not failed
 * here.
 */
#include "files/recording_files.h"

namespace tessary::testing {
namespace {

class RecordingFile : public File {
 public:
  RecordingFile(std::string path, std::unique_ptr<File> real, RecordingFiles& owner)
      : path_(std::move(path)), real_(std::move(real)), owner_(owner) {}

  int64_t Read(void* buffer, int64_t size, std::error_code& ec) override {
    // The call is recorded before the failure check, so a failed read still shows in calls with
    // its asked size.
    owner_.calls.push_back({path_, "read", size});
    // -1 with ec set is how a failed read reaches the caller.
    if (Broken(ec)) return -1;
    return real_->Read(buffer, size, ec);
  }
  int64_t ReadAt(void* buffer, int64_t size, int64_t offset, std::error_code& ec) override {
    owner_.calls.push_back({path_, "read_at", size, offset});
    if (Broken(ec)) return -1;
    return real_->ReadAt(buffer, size, offset, ec);
  }
  bool Write(const void* data, int64_t size, std::error_code& ec) override {
    owner_.calls.push_back({path_, "write", size});
    return real_->Write(data, size, ec);
  }
  bool Flush(std::error_code& ec) override { return real_->Flush(ec); }
  int64_t Size(std::error_code& ec) override { return real_->Size(ec); }

 private:
  bool Broken(std::error_code& ec) {
    // Pre-increment makes the count 1-based, so fail_read 0 matches no read, and later reads pass
    // again.
    if (++owner_.reads_seen != owner_.fail_read) return false;
    ec = std::make_error_code(std::errc::io_error);
    return true;
  }

  std::string path_;
  std::unique_ptr<File> real_;
  // A reference: the RecordingFiles must outlive every file it opened.
  RecordingFiles& owner_;
};

}  // namespace

std::unique_ptr<File> RecordingFiles::Open(const std::string& path, OpenMode mode, std::error_code& ec) {
  auto file = real_.Open(path, mode, ec);
  // A failed open passes through with the real port's error code, and nothing is recorded.
  if (!file) return nullptr;
  return std::make_unique<RecordingFile>(path, std::move(file), *this);
}

}  // namespace tessary::testing
