#pragma once
// The remote file table: what the last listing said the server holds (names in the agent's relative
// path form with their MD5 digests), the local files found below the working folder, and a snapshot
// of the digests taken before a document is edited in place. It lives for the whole run.
#include <string>
#include <vector>

namespace tessary {

class RemoteFileTable {
 public:
  // No list ever holds more entries than this.
  static constexpr int kCapacity = 20000;

  int RemoteCount() const { return static_cast<int>(remote_names_.size()); }
  int LocalCount() const { return static_cast<int>(local_files_.size()); }
  const std::vector<std::string>& RemoteNames() const { return remote_names_; }
  const std::vector<std::string>& RemoteDigests() const { return remote_digests_; }
  const std::vector<std::string>& LocalFiles() const { return local_files_; }
  // Entry i (0-based) of the snapshot; "" where the snapshot holds none.
  std::string DigestSnapshot(int i) const {
    return i >= 0 && i < static_cast<int>(digest_snapshot_.size()) ? digest_snapshot_[i] : std::string();
  }

  // The digest of the first remote entry equal to `name`, or "" when it is not listed.
  std::string RemoteDigestOf(const std::string& name) const {
    for (size_t i = 0; i < remote_names_.size(); ++i) {
      if (remote_names_[i] == name) return remote_digests_[i];
    }
    return {};
  }

  void ClearRemote() {
    remote_names_.clear();
    remote_digests_.clear();
  }
  // False, and nothing stored, when the list is full.
  [[nodiscard]] bool AddRemote(std::string name, std::string digest) {
    if (RemoteCount() >= kCapacity) return false;
    remote_names_.push_back(std::move(name));
    remote_digests_.push_back(std::move(digest));
    return true;
  }
  void ClearLocal() { local_files_.clear(); }
  [[nodiscard]] bool AddLocal(std::string relative_path) {
    if (LocalCount() >= kCapacity) return false;
    local_files_.push_back(std::move(relative_path));
    return true;
  }
  void TakeDigestSnapshot() { digest_snapshot_ = remote_digests_; }

 private:
  std::vector<std::string> remote_names_;
  std::vector<std::string> remote_digests_;
  std::vector<std::string> digest_snapshot_;
  std::vector<std::string> local_files_;
};

}  // namespace tessary
