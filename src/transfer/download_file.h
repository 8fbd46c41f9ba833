#pragma once
// A download in progress: the bytes go to a part file beside the local copy, and only a complete,
// checked download is renamed into place. An interrupted or failed download leaves the previous
// copy as it was; the part file's name is an auxiliary one that listings and uploads skip.
//
// The bytes are hashed on a helper thread of their own while the next ones are still arriving and being
// written, so the digest costs no pass over the file of its own. Only this class sees that thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/files.h"
#include "transfer/md5.h"

namespace tessary {

class Agent;

class DownloadFile {
 public:
  // Creates the part file beside `target` (a file-system path), and the folder when missing. Throws
  // `InOutError` when the part file cannot be created, and one with the "file in use" message when
  // another program holds the target open (the copy could not be replaced once the download is done).
  DownloadFile(Agent& agent, std::string target);
  // Removes the part file unless it was committed.
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Appends to the part file. Throws `InOutError` when the bytes cannot be written.
  void Append(std::string_view bytes);
  void Append(std::string&& bytes);
  // Bytes appended so far.
  int64_t size() const { return size_; }
  // The MD5 of every byte written to the part file, in order (once the helper has hashed them all).
  std::string Digest();
  // Puts the complete download in place of the local copy. Throws `InOutError` (the part file is
  // removed, the copy stays) when another program holds the copy open or the rename fails.
  void Commit();

 private:
  void ThrowIfHeldOpen();
  void Hash();    // the helper thread
  void Finish();  // waits until the helper has hashed every byte

  Agent& agent_;
  std::string target_;
  std::string part_path_;
  std::unique_ptr<File> file_;
  int64_t size_ = 0;
  bool committed_ = false;

  MD5Context md5_;
  std::string digest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pending_;  // guarded by mutex_, as are the two below
  int64_t pending_bytes_ = 0;
  bool closing_ = false;
  std::thread worker_;
};

// The name of the part file of `target`.
std::string PartFilePath(const std::string& target);

}  // namespace tessary
