/*
 * Writes a download to a part file while a helper thread hashes the same bytes. Append writes each
 * piece to disk, then queues it under mutex_ for Hash. Digest and Commit both go through Finish,
 * which drains the queue, joins the helper and finalises the MD5. Commit renames the part file
 * onto the target. Without a commit, the destructor discards unhashed pieces and removes the part
 * file.
 */
#include "transfer/download_file.h"

#include "base/paths.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "files/folders.h"
#include "settings/messages.h"

namespace tessary {
namespace {

// The longest file name the file system takes.
constexpr size_t kNameMax = 255;
// How far the hashing may fall behind the writing before the download waits for it.
constexpr int64_t kMaxPendingBytes = int64_t{8} << 20;

}  // namespace

std::string PartFilePath(const std::string& target) {
  const size_t cut = target.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  // "~" ... ".tmp" marks an auxiliary file for every listing and upload.
  std::string part = "~" + name + ".download.tmp";
  // Only '/' splits the path. A 241-byte name gives a 255-byte part name and is kept. At 242 bytes
  // the name is replaced by one built from its MD5, 46 bytes long.
  if (part.size() > kNameMax) part = "~download-" + MD5Print(MD5String(name)) + ".tmp";
  return folder + part;
}

// part_path_ is derived from target_, which is declared first and so is already set, rather than
// from the moved-from parameter.
DownloadFile::DownloadFile(Agent& agent, std::string target)
    : agent_(agent), target_(std::move(target)), part_path_(PartFilePath(target_)) {
  const std::string folder = ParentFolder(target_);
  if (!folder.empty()) CreateFolderPath(agent_, folder);
  ThrowIfHeldOpen();
  std::error_code ec;
  file_ = agent_.files().Open(part_path_, OpenMode::kWrite, ec);
  if (!file_) {
    throw InOutError(
        agent_.lang.LangText("Bestand kan niet worden aangemaakt: ", "File can not be created: ") +
            part_path_ + " (" + DescribeIoError(ec) + ")",
        ec);
  }
  MD5Init(md5_);
  worker_ = std::thread([this] { Hash(); });
}

DownloadFile::~DownloadFile() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    pending_.clear();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (committed_) return;
  file_.reset();
  std::error_code ignored;
  agent_.files().Remove(part_path_, ignored);
}

void DownloadFile::ThrowIfHeldOpen() {
  std::error_code ec;
  // Only a sharing violation on opening an existing target throws. A missing target, an open that
  // succeeds (closed again at once) or any other error lets the caller go on.
  if (!agent_.files().Exists(target_) || agent_.files().Open(target_, OpenMode::kRead, ec) ||
      ec != SharingViolation()) {
    return;
  }
  throw InOutError(FileInUseMessage(agent_.lang), ec);
}

void DownloadFile::Hash() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return closing_ || !pending_.empty(); });
    // The queue is found empty here only once closing_ is set. Finish leaves the queue in place,
    // so every piece is hashed before the helper returns.
    if (pending_.empty()) return;
    std::string bytes = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    MD5Update(md5_, bytes.data(), bytes.size());
    lock.lock();
    pending_bytes_ -= static_cast<int64_t>(bytes.size());
    changed_.notify_all();
  }
}

void DownloadFile::Append(std::string_view bytes) {
  Append(std::string(bytes));
}

void DownloadFile::Append(std::string&& bytes) {
  if (bytes.empty()) return;
  std::error_code ec;
  if (!file_->Write(bytes.data(), static_cast<int64_t>(bytes.size()), ec)) {
    throw InOutError(
        agent_.lang.LangText("Bestand kan niet worden geschreven: ", "File can not be written: ") +
            part_path_ + " (" + DescribeIoError(ec) + ")",
        ec);
  }
  const auto size = static_cast<int64_t>(bytes.size());
  size_ += size;
  std::unique_lock lock(mutex_);
  // A piece is queued whenever less than 8 MiB waits, so the total can pass the limit: 7 MiB
  // waiting plus a 5 MiB piece makes 12.
  changed_.wait(lock, [this] { return pending_bytes_ < kMaxPendingBytes; });
  pending_.push_back(std::move(bytes));
  pending_bytes_ += size;
  lock.unlock();
  changed_.notify_all();
}

void DownloadFile::Finish() {
  // After the first call the helper is already joined, so a Commit after Digest does not finalise
  // the MD5 a second time.
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
  MD5Digest digest;
  MD5Final(md5_, digest);
  digest_ = MD5Print(digest);
}

std::string DownloadFile::Digest() {
  Finish();
  return digest_;
}

void DownloadFile::Commit() {
  Finish();
  // The part file is closed before the rename. The target is checked again because another program
  // may have opened it during the download.
  file_.reset();
  ThrowIfHeldOpen();
  std::error_code ec;
  if (!agent_.files().Rename(part_path_, target_, ec)) {
    throw InOutError(
        agent_.lang.LangText("Bestand kan niet worden vervangen: ", "File can not be replaced: ") + target_ +
            " (" + DescribeIoError(ec) + ")",
        ec);
  }
  committed_ = true;
  agent_.log.LogLine("Download in place - " + target_);
}

}  // namespace tessary
