#pragma once
// A download in progress: the bytes go to a part file beside the local copy, and only a complete,
// checked download is renamed into place. An interrupted or failed download leaves the previous
// copy as it was; the part file's name is an auxiliary one that listings and uploads skip.
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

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

  // Appends to the part file; throws `InOutError` when the bytes cannot be written.
  void Append(std::string_view bytes);
  int64_t size() const { return size_; }
  // The part file, for its digest.
  const std::string& part_path() const { return part_path_; }
  // Puts the complete download in place of the local copy. Throws `InOutError` (the part file is
  // removed, the copy stays) when another program holds the copy open or the rename fails.
  void Commit();

 private:
  void ThrowIfHeldOpen();

  Agent& agent_;
  std::string target_;
  std::string part_path_;
  std::unique_ptr<File> file_;
  int64_t size_ = 0;
  bool committed_ = false;
};

// The name of the part file of `target`.
std::string PartFilePath(const std::string& target);

}  // namespace tessary
