/*
 * Fetches one remote file with a single GET of a fixed size and streams the reply into a part file
 * through PartFileSink. B_Download builds the query URL, opens the part file and performs the
 * request. It keeps the result only when the status is 200, the reply stayed below the size asked
 * for and its digest matches the server's. Then the part file is committed; otherwise the failure
 * count grows.
 */
#include "transfer/streamed_download.h"

#include <memory>
#include <optional>

#include "base/text.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "gateway/connection.h"
#include "gateway/progress.h"
#include "gateway/requests.h"
#include "http/http_client.h"
#include "settings/messages.h"
#include "transfer/download_file.h"
#include "transfer/local_copy.h"
#include "transfer/md5.h"

namespace tessary {
namespace {

// The reply goes straight to the part file; a server that sends more than it was asked for is cut off.
class PartFileSink : public BodySink {
 public:
  explicit PartFileSink(DownloadFile& file) : file_(file) {}
  void Write(const char* data, size_t size) override {
    // Checked before appending, so the part file never holds more than kStreamedDownloadSize
    // bytes. The throw ends the request, and B_Download's catch marks the download failed.
    if (file_.size() + static_cast<int64_t>(size) > kStreamedDownloadSize) {
      throw HttpError("the reply is longer than the " + std::to_string(kStreamedDownloadSize) +
                      " bytes asked for");
    }
    file_.Append(std::string_view(data, size));
  }

 private:
  DownloadFile& file_;
};

// A value of the GET's query string: letters, digits and ! $ ' ( ) * - . @ _ stay, a blank is "+".
std::string UrlEncode(const std::string& text) {
  return PercentEncode(text, "!$'()*-.@_");
}

// The file is sent twice, once escaped with EscapeAmpersand and once with EscapeFileParam, each
// then URL-encoded. The offset is always 0, so the whole file is asked for in one block.
std::string StreamedUrl(Agent& agent, const std::string& name) {
  const SessionState& s = agent.session;
  // The session key is encoded as well: a key is one value and must not add fields of its own.
  return FixUrl(agent, GateUrl(agent) + "?sessionkey=" + UrlEncode(s.strSessionkey) +
                           "&command=tessary_get_blockcontent&file=" + UrlEncode(EscapeAmpersand(name)) +
                           "&file2=" + UrlEncode(EscapeFileParam(name)) + "&size=" +
                           std::to_string(kStreamedDownloadSize) + "&offset=0&downloadmethod=Blok");
}

}  // namespace

bool B_Download(Agent& agent, const std::string& name, const std::string& remote_digest) {
  SessionState& s = agent.session;
  Log& log = agent.log;
  s.ProgressPhase = 1;
  SetStatus(agent, "Ophalen...", "Downloading...");
  const std::string url = StreamedUrl(agent, name);
  log.LogDebug("B_Download url: " + url);
  const std::string path = LocalCopyPath(agent, name);

  bool result = true;
  std::string local_digest;
  std::optional<DownloadFile> file;
  try {
    file.emplace(agent, path);
  } catch (const InOutError& error) {
    log.LogDebug(agent.lang.LangText("Bestand kan niet worden geopend. Exception message = ",
                                     "File can not be opened. Exception message = ") +
                 error.what());
    // A part file that cannot be opened ends the program before any request is sent.
    GiveUp(agent, FileInUseMessage(agent.lang));
  }
  s.ProgressPhase = 2;
  SetExpectedTotal(agent, -1);
  try {
    std::unique_ptr<HttpClient> client = agent.gateway.NewClient();
    HTTPConnect(agent, *client);
    agent.ui().Pump();
    HttpRequest request;
    request.method = HttpMethod::kGet;
    request.url = url;
    PartFileSink sink(*file);
    const long status = client->Perform(request, sink);
    if (status != 200) throw HttpError("HTTP status " + std::to_string(status), status);
    // A reply exactly as long as the size asked for may have been cut at that limit, so it is not
    // accepted as the whole file.
    if (file->size() == kStreamedDownloadSize) result = false;
    local_digest = file->Digest();  // also reports bytes that could not be written
  } catch (const std::exception& error) {
    log.LogDebug("Exception: B_Download failed! Filename: " + path);
    log.LogDebugExtended(error.what());
    result = false;
  }
  if (result) {
    log.LogDebug("Downloaded md5: " + local_digest + ", Remote md5: " + remote_digest + " of " + path);
    // An exact string comparison: the file is kept only when its digest equals the server's text
    // character for character.
    if (local_digest != remote_digest) {
      result = false;
      log.LogDebug("MD5 controle B_Download failed! Filename: " + path);
    }
  }
  if (result) {
    try {
      // Only a verified download replaces the local copy. A commit failure ends the program.
      file->Commit();
    } catch (const InOutError& error) {
      GiveUp(agent, error.what());
    }
  } else {
    ++s.FailureCount;
    ShowTransferTotal(agent, 0);
  }
  s.ProgressPhase = 3;
  ProgressVerify(agent, false);
  return result;
}

}  // namespace tessary
