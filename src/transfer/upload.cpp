/*
 * Sends the local copy of a working-folder file to the gateway, trying up to three ways in turn.
 * Uploader binds the agent, its session state, the file name and the local path. Run asks
 * CheckUploadSkipped, applies the optional delay and refuses files of kUploadSizeLimit bytes or
 * more. It then calls WholeFile, Blocks and FormBlocks, each only when the one before returned
 * false. An exception in WholeFile or Blocks adds one to FailureCount, which TransferBlockSize
 * reads, so later blocks shrink; the replies to FormBlocks are never checked.
 */
#include "transfer/upload.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

#include "base/exit.h"
#include "base/text.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "gateway/address_check.h"
#include "gateway/connection.h"
#include "gateway/progress.h"
#include "gateway/requests.h"
#include "http/http_client.h"
#include "settings/messages.h"
#include "transfer/encoding.h"
#include "transfer/local_copy.h"
#include "transfer/md5.h"

namespace tessary {
namespace {

// Used when "UploadLimit" is unset or not an integer: with no failures a 6,000,000-byte file goes
// as 2,500,000, 2,500,000 and 1,000,000 bytes.
constexpr int64_t kDefaultBlockSize = 2'500'000;
// Floor of the clamp: an "UploadLimit" of 30,000 gives 20,000, which one failure halves to 10,000
// and the clamp raises back to 20,000.
constexpr int64_t kMinBlockSize = 20'000;
// The block size shrinks with the failures of the run; from six failures on it is whole again.
constexpr int64_t kFailureDivisors[] = {1, 2, 5, 25, 50, 100};

// WholeFile is tried only below this size: 50,999,999 bytes may go in one POST, while 51,000,000
// bytes start with Blocks.
constexpr int64_t kWholeFileUploadLimit = 51'000'000;
// A ServerBuild of 428580 or above, or exactly 428560, gets the single tessary_upload POST;
// 428570, for instance, does not.
constexpr int32_t kFirstBuildWithUpload = 428580;
constexpr int32_t kOtherBuildWithUpload = 428560;
constexpr int kDefaultUploadDelaySeconds = 5;
// A file with a listed extension and fewer than 10 bytes counts as damaged: 9 bytes are skipped,
// 10 are not.
constexpr int kDamagedBelowBytes = 10;
// Each extension sits between semicolons, so a search for ";doc;" matches only the whole extension
// and never the start of ";docx;".
constexpr const char* kDefaultDamageExtensions = ";doc;docx;xls;xlsx;ppt;pptx;";

const std::string kEightBit = "Content-Transfer-Encoding: 8bit";

// Finds the last dot and the last separator in one search, so a dot in a folder name is never
// taken: "a.dir/file" gives "", and "x.doc" gives "doc".
std::string Extension(const std::string& name) {
  const size_t dot = name.find_last_of(".\\/:");
  if (dot == std::string::npos || name[dot] != '.') return {};
  return name.substr(dot + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The class of an error, for the log line that follows an upload exception.
std::string ErrorClass(const std::exception& error) {
  // HTTP errors are named by cause: a status of 400 or more first, then an untrusted server, and
  // otherwise a transport failure.
  if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
    return http->status() >= 400 ? "HttpStatusError"
           : http->untrusted()   ? "UntrustedServer"
                                 : "TransportError";
  }
  int status = 0;
  // Other exceptions are named by their demangled type. The buffer is released with std::free, and
  // the raw typeid name stands when demangling fails.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : typeid(error).name();
}

// number is the stage label, "U1" to "U5", which tells the method and the step that threw.
void LogUploadException(Agent& agent, const char* number, const std::exception& error) {
  agent.log.LogDebug(std::string("Exception bij het uploaden. Upload Exception #") + number);
  agent.log.LogDebugExtended("Klasse: " + ErrorClass(error) + " Tekst: " + error.what());
}

class Uploader {
 public:
  // name_ is a reference, so the caller's string must outlive the Uploader; Upload meets this by
  // running a temporary within one statement.
  Uploader(Agent& agent, const std::string& name)
      : agent_(agent), s_(agent.session), name_(name), path_(LocalCopyPath(agent, name)) {}

  void Run();

 private:
  int64_t FileSize() { return N_FileSize(agent_, path_); }
  void Pause() {
    if (pause_ms_ > 0) Delay(agent_, pause_ms_);
  }
  std::unique_ptr<HttpClient> NewConfiguredClient(bool pause);
  // Always plain http to the host that ResolveUploadHost picks for the session's server, passed
  // through FixUrl before use.
  std::string DirectUrl() {
    return FixUrl(agent_, "http://" + ResolveUploadHost(agent_, s_.strServer) + "/vekto/gate.php");
  }
  // Any strCompress other than "false" compresses, whatever one_line says. Otherwise form fields
  // get single-line Base64 and multipart parts get EncodeOnly.
  std::string Encoded(const std::string& bytes, bool one_line) {
    if (s_.strCompress != "false") return CompressAndEncode(bytes);
    return one_line ? Base64Encode(bytes, false) : EncodeOnly(bytes);
  }
  std::string ReadBlock(int64_t length, int64_t offset, bool as_text);
  MultipartPart Field(const std::string& name, const std::string& value) {
    return {name, value, {}, {}, {}, {kEightBit}};
  }
  // The first fields of every direct upload request.
  std::vector<MultipartPart> Envelope(const std::string& command) {
    return {Field("sessionkey", s_.strSessionkey), Field("command", command), Field("file", name_)};
  }
  // One multipart POST straight to the server, on a new client; the reply's status.
  long PostDirect(std::vector<MultipartPart> parts, bool pause);

  bool WholeFile();   // method 1: true when done
  bool Blocks();      // method 2: true when done
  void FormBlocks();  // method 3: leaves an incomplete upload to the verification

  Agent& agent_;
  SessionState& s_;
  const std::string& name_;
  const std::string path_;
  int pause_ms_ = 0;
};

// Stores "tls1_2" in the session when no TLS version is set, so later clients use it too; the
// pause comes before connecting.
std::unique_ptr<HttpClient> Uploader::NewConfiguredClient(bool pause) {
  std::unique_ptr<HttpClient> client = agent_.gateway.NewClient();
  if (s_.TlsVersion.empty()) s_.TlsVersion = "tls1_2";
  if (pause) Pause();
  HTTPConnectExtended(agent_, *client, s_.TlsVersion);
  return client;
}

// Only the status comes back. The reply body is dropped, and exceptions reach the calling method's
// catch.
long Uploader::PostDirect(std::vector<MultipartPart> parts, bool pause) {
  std::unique_ptr<HttpClient> client = NewConfiguredClient(pause);
  HttpRequest request;
  request.method = HttpMethod::kPostMultipart;
  request.url = DirectUrl();
  request.parts = std::move(parts);
  return client->Perform(request).status;
}

// as_text picks the text reader that the form method uses. A read that yields nothing becomes an
// InOutError, which the caller logs as a failed attempt.
std::string Uploader::ReadBlock(int64_t length, int64_t offset, bool as_text) {
  std::optional<std::string> block =
      as_text ? N_ReadBlockText(agent_, path_, length, offset) : N_ReadBlock(agent_, path_, length, offset);
  if (!block) {
    throw InOutError(
        "Cannot read " + std::to_string(length) + " bytes at " + std::to_string(offset) + " of " + path_,
        std::make_error_code(std::errc::io_error));
  }
  return std::move(*block);
}

// A status other than 200 is logged and returns false without touching FailureCount; only an
// exception counts as a failure.
bool Uploader::WholeFile() {
  try {
    s_.ProgressPhase = 2;
    std::vector<MultipartPart> parts = Envelope("tessary_upload");
    // The file is named by its path and file name rather than given as a value, so the part is
    // read from disk.
    parts.push_back({"filedata", {}, path_, FileNameOf(path_), "application/msword", {}});
    const long status = PostDirect(std::move(parts), true);
    if (status == 200) return true;
    agent_.log.LogDebug("Upload status " + std::to_string(status) + ", trying blocks");
  } catch (const std::exception& error) {
    LogUploadException(agent_, "U1", error);
    ++s_.FailureCount;
  }
  return false;
}

bool Uploader::Blocks() {
  const char* stage = "U2";
  try {
    ResetTransferProgress(agent_);
    const int64_t size = FileSize();
    agent_.log.LogDebug("totalsize (slow upload) " + std::to_string(size));
    const std::string mime = agent_.desktop().MimeTypeOf(FileNameOf(name_)) + "; charset=ansi";
    long status = 0;
    // Builds one tessary_put request. The file field is marked text/plain, the content field
    // carries the document's MIME type, and each block past offset 0 adds append=true so the
    // server extends the file.
    auto post = [&](int64_t offset, const std::string& content, bool pause, bool with_offset) {
      std::vector<MultipartPart> parts = Envelope("tessary_put");
      parts.back().content_type = "text/plain; charset=ansi";
      if (with_offset) parts.push_back(Field("offset", std::to_string(offset)));
      parts.push_back(Field("content", content));
      parts.back().content_type = mime;
      if (offset > 0) parts.push_back({"append", "true", {}, {}, {}, {}});
      status = PostDirect(std::move(parts), pause);
    };
    // An empty file still sends one unpaused post with no offset field, so the server gets the
    // file; the loop below then never runs.
    if (size == 0) {
      s_.ProgressPhase = 0;
      post(0, Encoded({}, false), false, false);
    }
    stage = "U3";
    for (int64_t offset = 0; offset < size;) {
      agent_.log.LogDebug("pointer " + std::to_string(offset));
      s_.ProgressPhase = 2;
      const int64_t length = std::min(TransferBlockSize(agent_), size - offset);
      PublishBlockLength(agent_, length);
      post(offset, Encoded(ReadBlock(length, offset, false), false), true, true);
      offset += length;
    }
    // status holds the reply to the last post of the loop, and that reply decides the result.
    if (status == 200) return true;
    agent_.log.LogDebug("Upload status " + std::to_string(status) + ", trying form blocks");
  } catch (const std::exception& error) {
    LogUploadException(agent_, stage, error);
    ++s_.FailureCount;
  }
  return false;
}

// Fields go through N_GetPage to GateUrl. An exception is only logged here and adds nothing to
// FailureCount.
void Uploader::FormBlocks() {
  const char* stage = "U4";
  try {
    ResetTransferProgress(agent_);
    const int64_t size = FileSize();
    const std::string url = GateUrl(agent_);
    const std::vector<std::string> head = {"sessionkey=" + s_.strSessionkey, "command=tessary_put",
                                           "file=" + EscapeAmpersand(name_)};
    if (size == 0) {
      s_.ProgressPhase = 0;
      std::vector<std::string> fields = head;
      fields.push_back("content=" + Encoded({}, true));
      N_GetPage(agent_, url, fields, true);
    }
    stage = "U5";
    for (int64_t offset = 0; offset < size;) {
      Pause();
      s_.ProgressPhase = 2;
      const int64_t length = std::min(TransferBlockSize(agent_), size - offset);
      PublishBlockLength(agent_, length);
      std::vector<std::string> fields = head;
      fields.push_back("offset=" + std::to_string(offset));
      fields.push_back("content=" + Encoded(ReadBlock(length, offset, true), true));
      if (offset > 0) fields.emplace_back("append=true");
      N_GetPage(agent_, url, fields, true);
      offset += length;
    }
  } catch (const ProcessExit&) {
    throw;
  } catch (const std::exception& error) {
    LogUploadException(agent_, stage, error);
  } catch (...) {
    GiveUp(agent_, NumberedMessage(agent_.lang, 12));
  }
}

void Uploader::Run() {
  if (CheckUploadSkipped(agent_, name_, false)) return;
  if (agent_.settings.ReadSetting("UseUploadDelay") == "yes") {
    int64_t seconds = kDefaultUploadDelaySeconds;
    try {
      // A non-integer keeps the 5-second default. The clamp below turns "3" into 3000 ms, negative
      // seconds into no pause, and caps huge values at INT32_MAX ms.
      seconds = StrToInt(agent_.settings.ReadSetting("UploadDelay"));
    } catch (const ConversionError&) {
    }
    pause_ms_ = static_cast<int>(std::clamp<int64_t>(seconds * 1000, 0, INT32_MAX));
  }
  // Set before the size check, so a refused file still counts as started.
  s_.UploadStarted = true;
  SetStatus(agent_, "Verzenden...", "Uploading...");
  agent_.log.LogDebug("Uploading " + name_);
  const int64_t size = FileSize();
  agent_.log.LogDebug("totalsize " + std::to_string(size));
  if (size >= kUploadSizeLimit) {
    agent_.ui().MessageBox("Bestand te groot.");
    // The file stays where it is; the run ends as a failure once control is back in the event loop.
    agent_.ui().Quit(kExitFatal);
    return;
  }
  ResetTransferProgress(agent_);
  SetExpectedTotal(agent_, size);

  // Example: 10,000,000 bytes on build 428600 try WholeFile first, while the same file on build
  // 428570 starts with Blocks.
  const bool whole_file_upload = size < kWholeFileUploadLimit && (s_.ServerBuild >= kFirstBuildWithUpload ||
                                                                  s_.ServerBuild == kOtherBuildWithUpload);
  bool done = whole_file_upload && WholeFile();
  if (!done) done = Blocks();
  if (!done) FormBlocks();
  // Counted after whichever method ran, including an incomplete FormBlocks, because digests decide
  // success later.
  ++s_.ChangedFiles;
  s_.ProgressPhase = 3;
}

}  // namespace

// UploadLimit is divided by 3 before doubling: "1000000" gives 333,333 × 2 = 666,666, and two
// failures make that 333,333.
int64_t TransferBlockSize(Agent& agent) {
  int64_t base = kDefaultBlockSize;
  const std::string limit = agent.settings.ReadSetting("UploadLimit");
  if (!limit.empty()) {
    try {
      base = int64_t{StrToInt(limit)} / 3 * 2;
    } catch (const ConversionError&) {
    }
  }
  const int failures = agent.session.FailureCount;
  // A count of 0, or of 6 and above, leaves the size undivided. Three failures divide by 25, so
  // 2,500,000 becomes 100,000.
  if (failures >= 1 && failures <= 5) base /= kFailureDivisors[failures];
  return std::clamp(base, kMinBlockSize, kMaxBlockSize);
}

// Damage is checked first. Only a file that passes is compared with the listing, where the local
// MD5 is computed once and any entry of that name with a matching digest causes the skip.
bool CheckUploadSkipped(Agent& agent, const std::string& name, bool for_verification) {
  Log& log = agent.log;
  log.LogDebugExtended("CheckUploadSkipped Started");
  const std::string path = LocalCopyPath(agent, name);
  const int64_t size = N_FileSize(agent, path);
  const std::string setting = agent.settings.ReadSetting("TooSmallVerificationExtensions");
  // A setting replaces the default list and gets framed with semicolons: "odt;rtf" becomes
  // ";odt;rtf;".
  const std::string list = ";" + (setting.empty() ? std::string(kDefaultDamageExtensions) : setting + ";");
  const std::string skip_line = (for_verification ? "Skip uploadverification " : "Skip uploading ") + name;
  bool skip = false;
  if (list.find(";" + Extension(name) + ";") != std::string::npos && size < kDamagedBelowBytes) {
    log.LogDebug(skip_line);
    if (!for_verification) {
      agent.ui().MessageBox(agent.lang.LangText(
          "Het bestand dat u wilt uploaden is beschadigd. Het uploaden zal worden afgebroken.",
          "The file you are trying to upload is damaged. The uploading will be halted."));
    }
    skip = true;
  } else {
    const RemoteFileTable& table = agent.remote_files;
    std::optional<std::string> local_digest;
    for (int i = 0; i < table.RemoteCount(); ++i) {
      if (table.RemoteNames()[i] != name) continue;
      if (!local_digest) local_digest = N_MD5(agent, path);
      if (*local_digest == table.RemoteDigests()[i]) {
        log.LogDebug(skip_line);
        skip = true;
      }
    }
  }
  log.LogDebugExtended("CheckUploadSkipped Ended");
  return skip;
}

void Upload(Agent& agent, const std::string& name) {
  Uploader(agent, name).Run();
}

}  // namespace tessary
