#include "transfer/download.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "core/agent.h"
#include "files/file_io.h"
#include "gateway/progress.h"
#include "gateway/requests.h"
#include "settings/messages.h"
#include "transfer/download_file.h"
#include "transfer/encoding.h"
#include "transfer/local_copy.h"
#include "transfer/md5.h"
#include "transfer/streamed_download.h"
#include "transfer/upload.h"

namespace tessary {
namespace {

constexpr int64_t kFirstBlockSize = 100'000;
constexpr int kBlockAttempts = 10;
constexpr int kBlockWaitStepMs = 1000;
// The old servers' whole-file reply inflates to the file as UTF-16 text: two bytes per byte of text,
// so this is room for files of 512 MiB and more.
constexpr size_t kWholeFileMaxText = size_t{1} << 30;

// A decimal size as the server sends it; anything else counts as 0.
int64_t SizeFromReply(const std::string& reply) {
  int64_t value = 0;
  const char* end = reply.data() + reply.size();
  const auto [stop, ec] = std::from_chars(reply.data(), end, value);
  return ec == std::errc() && stop == end && value > 0 ? value : 0;
}

std::vector<std::string> BlockFields(Agent& agent, const std::string& command, const std::string& name) {
  return {"sessionkey=" + agent.session.strSessionkey, "command=" + command, "file=" + EscapeAmpersand(name)};
}

std::vector<std::string> BlockFields(Agent& agent, const std::string& command, const std::string& name,
                                     int64_t size, int64_t offset) {
  std::vector<std::string> fields = BlockFields(agent, command, name);
  fields.push_back("size=" + std::to_string(size));
  fields.push_back("offset=" + std::to_string(offset));
  return fields;
}

// Fetches `name` into a part file beside its local copy with `fetch`, checks the digest and puts the
// part file in place. A digest other than the listed one ends the program with `error_number`; a
// local file problem with its own message. Either way the previous copy stays as it was.
template <typename Fetch>
void DownloadInto(Agent& agent, const std::string& name, const std::string& remote_digest, int error_number,
                  Fetch fetch) {
  try {
    DownloadFile file(agent, LocalCopyPath(agent, name));
    fetch(file);
    const std::string local_digest = file.Digest();
    if (local_digest != remote_digest) {
      agent.log.LogLine("Download failed Filename: " + name + " Remote MD5: " + remote_digest +
                        " Local MD5: " + local_digest);
      GiveUp(agent, NumberedMessage(agent.lang, error_number));
    }
    file.Commit();
  } catch (const InOutError& error) {
    GiveUp(agent, error.what());
  }
}

// One block: up to ten attempts, each the block's digest and then its bytes, until they agree. The
// bytes of the last attempt are kept either way; the digest of the whole file has the last word.
void FetchBlock(Agent& agent, DownloadFile& file, const std::string& name, int64_t length, int64_t offset) {
  SessionState& s = agent.session;
  const std::string url = GateUrl(agent);
  std::string bytes;
  for (int attempt = 1; attempt <= kBlockAttempts; ++attempt) {
    s.ProgressPhase = 0;
    const std::string expected =
        N_GetPage(agent, url, BlockFields(agent, "tessary_get_blockmd5", name, length, offset), false);
    s.ProgressPhase = 2;
    bytes = N_GetPageStream(agent, url, BlockFields(agent, "tessary_get_blockcontent", name, length, offset));
    if (MD5Print(MD5String(bytes)) == expected) break;
    agent.log.LogLine("Block of " + name + " at " + std::to_string(offset) + " failed its check (attempt " +
                      std::to_string(attempt) + ")");
    ++s.FailureCount;
    Delay(agent, attempt * kBlockWaitStepMs);
  }
  file.Append(std::move(bytes));
}

void DownloadBlocks(Agent& agent, const std::string& name, const std::string& remote_digest) {
  SessionState& s = agent.session;
  s.ProgressPhase = 1;
  SetStatus(agent, "Ophalen...", "Downloading...");
  DownloadInto(agent, name, remote_digest, 6, [&](DownloadFile& file) {
    std::vector<std::string> first = BlockFields(agent, "tessary_get_blockcontent", name);
    first.push_back("file2=" + EscapeFileParam(name));
    first.push_back("size=" + std::to_string(kFirstBlockSize));
    first.emplace_back("offset=0");
    std::string bytes = N_GetPageStream(agent, GateUrl(agent), first);
    if (static_cast<int64_t>(bytes.size()) < kFirstBlockSize) {
      // The whole file came with the first request.
      file.Append(std::move(bytes));
    } else {
      bytes = {};
      agent.ui().Pump();
      const int64_t size = SizeFromReply(
          N_GetPage(agent, GateUrl(agent), BlockFields(agent, "tessary_get_size", name), false));
      SetExpectedTotal(agent, size);
      for (int64_t offset = 0; offset < size;) {
        // Taken afresh for every block: failures so far make the later blocks smaller.
        const int64_t length = std::min(size - offset, TransferBlockSize(agent));
        FetchBlock(agent, file, name, length, offset);
        offset += length;
      }
    }
    s.ProgressPhase = 3;
  });
  ProgressVerify(agent, false);
}

}  // namespace

void Download(Agent& agent, const std::string& name) {
  if (agent.session.ServerBuild < kFirstBuildWithBlocks) {
    DownloadWholeFile(agent, name);
    return;
  }
  const RemoteFileTable& table = agent.remote_files;
  const auto listed = std::find(table.RemoteNames().begin(), table.RemoteNames().end(), name);
  std::string remote_digest;
  if (listed != table.RemoteNames().end()) {
    remote_digest = table.RemoteDigests()[listed - table.RemoteNames().begin()];
    if (remote_digest != kEmptyMd5 && N_MD5(agent, LocalCopyPath(agent, name)) == remote_digest) {
      agent.log.LogDebug("Skip download of file " + name);
      return;
    }
  }
  const std::string limit = agent.settings.ReadSetting("UploadLimit");
  if ((limit.empty() || limit == "0") && B_Download(agent, name, remote_digest)) return;
  DownloadBlocks(agent, name, remote_digest);
}

void DownloadWholeFile(Agent& agent, const std::string& name) {
  if (CharPos(name, '$') != 0) return;
  const std::string path = LocalCopyPath(agent, name);
  const RemoteFileTable& table = agent.remote_files;
  std::string remote_digest;
  std::optional<std::string> local_digest;
  for (int i = 0; i < table.RemoteCount(); ++i) {
    if (table.RemoteNames()[i] != name) continue;
    remote_digest = table.RemoteDigests()[i];
    if (remote_digest == kEmptyMd5) continue;
    if (!local_digest) local_digest = N_MD5(agent, path);
    if (*local_digest == remote_digest) {
      agent.log.LogDebug("Skip download of file " + name);
      return;
    }
  }
  SetStatus(agent, "Ophalen...", "Downloading...");
  agent.log.LogDebug("Download of file " + name);
  DownloadInto(agent, name, remote_digest, 5, [&](DownloadFile& file) {
    std::string reply = N_GetPage(agent, GateUrl(agent), BlockFields(agent, "tessary_get", name), false);
    if (agent.session.strCompress != "false") {
      // A zlib stream of the file as UTF-16LE text.
      std::string utf16;
      if (!ZlibInflate(reply, utf16, kWholeFileMaxText)) {
        agent.log.LogLine("Download failed Filename: " + name +
                          " (the reply is not a zlib stream of at most " + std::to_string(kWholeFileMaxText) +
                          " bytes)");
        GiveUp(agent, NumberedMessage(agent.lang, 5));
      }
      reply = Utf16LeToUtf8(utf16);
    }
    file.Append(std::move(reply));
  });
}

}  // namespace tessary
