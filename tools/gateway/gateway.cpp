/*
 * Imitates the server side of a document-sync protocol over HTTP and HTTPS, with faults that can
 * be injected. Handle turns each request into an Exchange and runs it in a fixed order: read the
 * query and body fields, take at most one matching fault, dispatch on the "command" field to a Cmd
 * handler that fills the Reply, let the fault rewrite that reply, then Finish sends it and
 * journals the request. A multipart file part is streamed into a staging file that the Exchange
 * discards unless CmdUpload commits it. Modes, sessions, scripts, faults, the journal and the
 * recorded signals, log lines, documents and GUIDs all sit behind mutex_, and the accessors copy
 * them out or reset them; folder locks live apart in locks_.
 */
#include "gateway.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>

#include "connection_guard.h"
#include "listeners.h"

namespace tessary::gateway {
namespace fs = std::filesystem;

namespace {

// The journal keeps the start of what came and went, within a budget, so that no run of requests can
// grow it without end.
constexpr size_t kJournalCapacity = 10000;
// Record evicts the oldest entries until the EntryBytes total fits this 32 MiB budget as well as
// the entry count.
constexpr size_t kJournalBytes = 32u << 20;
// These cut each journalled body, field name or value, and text reply, so an entry stays small
// however large the request was.
constexpr size_t kJournalBodyMax = 4096;
constexpr size_t kJournalFieldMax = 1024;
constexpr size_t kJournalReplyMax = 4096;
// What a request may bring. The agent's largest form or multipart text is a put of a 10,000,000-byte
// block: zlib, Base64 in lines and form encoding make it about 15 MB. Its largest file part is a
// whole-file upload of less than 51,000,000 bytes, which goes to disk as it arrives.
constexpr size_t kFormBodyMax = 24u << 20;
// The file part is counted apart from the form text; the static_assert checks at compile time that
// the two limits together fit within kRequestBodyMax.
constexpr size_t kFilePartMax = 64u << 20;
static_assert(kFormBodyMax + kFilePartMax <= kRequestBodyMax);
constexpr size_t kFieldsMax = 100;            // the agent sends a handful
constexpr size_t kInflateMax = 16u << 20;     // blocks are at most 10,000,000 bytes
constexpr size_t kWholeFileMax = 512u << 20;  // the whole-file reply is built in memory
// StreamFile reads at most this much per provider call, into one buffer it allocates on the first
// call.
constexpr size_t kStreamPiece = 1u << 20;

// Finish compares a reply's std::string content type with this by value to decide whether the
// reply text is journalled.
const char* kTextType = "text/plain; charset=utf-8";
const char* kBinaryType = "application/octet-stream";

// Formats UTC with milliseconds; the fraction is the epoch milliseconds mod 1000, so 1,234 ms past
// a second prints ".234".
std::string NowText() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Taken from the same "now" as t, so the seconds and the fraction belong to one instant.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// substr clamps at the end, so a string shorter than max comes back whole.
std::string Cut(std::string_view s, size_t max) {
  return std::string(s.substr(0, max));
}

// Roughly what an entry holds in memory, for the journal's budget.
size_t EntryBytes(const JournalEntry& e) {
  // Must give the same number for an entry when it is added and when it is evicted, since
  // journal_bytes_ is raised and lowered by it; entries are not changed while stored.
  size_t bytes = sizeof e + e.time.size() + e.transport.size() + e.tls.size() + e.method.size() +
                 e.target.size() + e.content_type.size() + e.command.size() + e.body.size() + e.reply.size() +
                 e.fault.size() + e.note.size();
  for (const auto& [n, v] : e.fields) bytes += n.size() + v.size() + sizeof(std::string) * 2;
  return bytes;
}

// Sets the version and variant bits of 16 random bytes to form a random version 4 UUID. If OpenSSL
// yields no bytes, a GatewayError 500 is thrown, which Handle turns into the reply.
std::string NewGuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw GatewayError(500, "no random bytes");
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  // 36 characters plus the terminating NUL.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace

// Any value other than kHttps names "http"; TakeFault matches a fault's transport against these
// strings.
const char* TransportName(Transport t) {
  return t == Transport::kHttps ? "https" : "http";
}

void DropConnection(const httplib::Request& req) {
  // httplib does not hand the socket to handlers; the connection guard knows it.
  ConnectionGuard* guard = InstalledConnectionGuard();
  // For TLS the socket comes from the SSL object, for plain HTTP from the installed guard; with
  // neither, nothing is dropped.
  int fd = req.ssl ? SSL_get_fd(req.ssl) : guard != nullptr ? guard->SocketOf(req) : -1;
  if (fd < 0) return;
  // A zero linger makes the later close send a reset, and the shutdown makes httplib's own writes
  // on this socket fail.
  linger lg{1, 0};  // reset rather than a graceful close
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  ::shutdown(fd, SHUT_RDWR);
}

// What a command answers: a text or bytes in memory, or a span of a file streamed from disk. Faults
// change it before it is sent.
struct Reply {
  int status = 200;
  std::string content_type = kTextType;
  std::string body;
  struct FileSpan {
    FileHandle fd;
    uint64_t offset = 0;
    uint64_t length = 0;
  };
  // When set, the span is sent and body is ignored; size() then reports the span length.
  std::optional<FileSpan> file;
  bool corrupt = false;   // the first byte flipped
  bool truncate = false;  // the whole length announced, half sent, the connection broken

  // The announced size, which stays the full length even when truncate sends only half.
  uint64_t size() const { return file ? file->length : body.size(); }
};

// One request on its way through the gateway.
struct Gateway::Exchange {
  // A reference: the Exchange lives on Handle's stack and must not outlive the request.
  const httplib::Request& req;
  Transport transport;
  Store& store;
  Fields fields;
  bool multipart = false;
  fs::path staged;  // the "filedata" part of a multipart upload
  std::optional<Fault> fault;
  std::string user;
  std::string key;
  Reply reply;
  JournalEntry entry;

  Exchange(const httplib::Request& rq, Transport t, Store& s) : req(rq), transport(t), store(s) {}
  // An upload that is not committed leaves no staging file behind; CmdUpload clears staged after
  // committing so the stored file survives.
  ~Exchange() {
    if (!staged.empty()) store.Discard(staged);
  }

  // nullopt means the field is absent, which differs from a field present with an empty value.
  std::optional<std::string> Raw(std::string_view name) const { return FieldValue(fields, name); }

  // Only absence is an error; an empty value passes.
  std::string Required(std::string_view name) const {
    auto v = Raw(name);
    if (!v) throw GatewayError(400, "missing field: " + std::string(name));
    return *v;
  }

  // A remote name: form values arrive with "&" escaped as "%26" once more; multipart values as they
  // are.
  std::string Name(std::string_view name) const {
    std::string v = Required(name);
    return multipart ? v : UnescapeAmpersand(v);
  }

  // The fallback applies only when the field is absent; a present but unparsable value such as
  // offset=abc still fails with 400, echoing at most 40 characters of it.
  uint64_t Number(std::string_view name, std::optional<uint64_t> fallback = std::nullopt) const {
    auto v = Raw(name);
    if (!v) {
      if (fallback) return *fallback;
      throw GatewayError(400, "missing field: " + std::string(name));
    }
    auto n = ParseUnsigned(*v);
    if (!n) throw GatewayError(400, "not a number in field " + std::string(name) + ": " + Cut(*v, 40));
    return *n;
  }

  bool Faulted(Fault::Kind kind) const { return fault && fault->kind == kind; }

  // Replaces the whole reply, dropping any file span and the corrupt and truncate flags, which is
  // why Handle sets fault flags only after the command has run.
  void Text(std::string body, int status = 200) {
    reply = Reply{};
    reply.status = status;
    reply.body = std::move(body);
  }
  void Bytes(std::string body) {
    Text(std::move(body));
    reply.content_type = kBinaryType;
  }
  // Bytes first, so the span goes out as octet-stream; the file handle's ownership moves into the
  // reply.
  void Stream(FileHandle fd, uint64_t offset, uint64_t length) {
    Bytes({});
    reply.file = Reply::FileSpan{std::move(fd), offset, length};
  }
};

// The later members read from start_config_, not from config, which has already been moved from;
// the stored copy lets Reset restore the starting modes.
Gateway::Gateway(GatewayConfig config)
    : start_config_(std::move(config)),
      store_(start_config_.root),
      modes_(start_config_.modes),
      sessions_(start_config_.sessions),
      scripts_(start_config_.scripts),
      upgrade_(start_config_.upgrade) {}

// Returns a copy taken under the lock, so a caller works with one consistent set of modes.
Modes Gateway::modes() const {
  std::lock_guard lock(mutex_);
  return modes_;
}

void Gateway::SetModes(const Modes& modes) {
  std::lock_guard lock(mutex_);
  modes_ = modes;
}

// An existing key is rebound to the new user.
void Gateway::AddSession(const std::string& key, const std::string& user) {
  std::lock_guard lock(mutex_);
  sessions_[key] = user;
}

void Gateway::SetScript(const std::string& key, std::string script) {
  std::lock_guard lock(mutex_);
  scripts_[key] = std::move(script);
}

void Gateway::SetUpgrade(std::string program) {
  std::lock_guard lock(mutex_);
  upgrade_ = std::move(program);
}

// Faults are appended, and TakeFault scans from the front, so an earlier matching fault fires
// first.
void Gateway::AddFault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

std::vector<Fault> Gateway::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void Gateway::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void Gateway::QueueGuid(std::string guid) {
  std::lock_guard lock(mutex_);
  queued_guids_.push_back(std::move(guid));
}

// Sorting is needed because seq is assigned when a request arrives but the entry is recorded when
// it finishes, so concurrent requests can reach the journal out of order. Passing the last seq
// seen returns only newer entries.
std::vector<JournalEntry> Gateway::Journal(uint64_t after_seq) const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> out;
  for (const auto& e : journal_) {
    if (e.seq > after_seq) out.push_back(e);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
  return out;
}

void Gateway::ClearJournal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
  journal_bytes_ = 0;
}

std::vector<SignalRecord> Gateway::Signals() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

std::vector<std::string> Gateway::LogLines() const {
  std::lock_guard lock(mutex_);
  return log_lines_;
}

std::vector<NewDocumentRecord> Gateway::NewDocuments() const {
  std::lock_guard lock(mutex_);
  return new_documents_;
}

std::vector<std::string> Gateway::IssuedGuids() const {
  std::lock_guard lock(mutex_);
  return issued_guids_;
}

// Restores the starting modes and empties the recorded activity; sessions, scripts and the upgrade
// program stay as they are. The locks are cleared after mutex_ is released.
void Gateway::Reset() {
  {
    std::lock_guard lock(mutex_);
    modes_ = start_config_.modes;
    faults_.clear();
    journal_.clear();
    journal_bytes_ = 0;
    signals_.clear();
    log_lines_.clear();
    new_documents_.clear();
    queued_guids_.clear();
    issued_guids_.clear();
  }
  locks_.Clear();
}

// The new entry always goes in first; at 10,000 entries, the 10,001st pushes the oldest one out.
// An entry larger than the whole byte budget would evict even itself.
void Gateway::Record(JournalEntry entry) {
  std::lock_guard lock(mutex_);
  journal_bytes_ += EntryBytes(entry);
  journal_.push_back(std::move(entry));
  while (journal_.size() > kJournalCapacity || journal_bytes_ > kJournalBytes) {
    journal_bytes_ -= EntryBytes(journal_.front());
    journal_.pop_front();
  }
}

// An empty command or transport in a fault matches anything. The copy is returned before the count
// drops, and the fault is removed at zero or below: a count of 3 fires on three requests, and a
// count of 0 fires once.
std::optional<Fault> Gateway::TakeFault(const std::string& command, Transport transport) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->command.empty() && it->command != command) continue;
    if (!it->transport.empty() && it->transport != TransportName(transport)) continue;
    Fault taken = *it;
    if (--it->count <= 0) faults_.erase(it);
    return taken;
  }
  return std::nullopt;
}

// With no sessions configured every key, even an empty one, is accepted and serves as its own user
// name.
std::string Gateway::UserOf(const std::string& key, bool lock_command) const {
  std::lock_guard lock(mutex_);
  if (sessions_.empty()) return key;
  auto it = sessions_.find(key);
  if (it == sessions_.end()) {
    // The agent shows a lock refusal to the user and stops at "FATAL ERROR"; elsewhere a plain
    // refusal is clearer.
    throw GatewayError(lock_command ? 200 : 403, "FATAL ERROR: unknown session key");
  }
  return it->second;
}

// Returning false refuses the handshake; that refusal is journalled here because no request will
// follow. A tls_min or tls_max of 0 leaves OpenSSL's default bound in place.
bool Gateway::OnTlsClientHello(SSL* ssl) {
  Modes m = modes();
  if (m.transport == TransportMode::kHttpOnly) {
    JournalEntry entry;
    entry.seq = NextSeq();
    entry.time = NowText();
    entry.transport = "https";
    entry.fault = "refused";
    entry.note = "TLS handshake refused: http-only mode";
    Record(std::move(entry));
    return false;
  }
  if (m.tls_min != 0) SSL_set_min_proto_version(ssl, m.tls_min);
  if (m.tls_max != 0) SSL_set_max_proto_version(ssl, m.tls_max);
  // OpenSSL 3 refuses TLS 1.0 and 1.1 above security level 0.
  if (m.tls_min != 0 && m.tls_min < TLS1_2_VERSION) SSL_set_security_level(ssl, 0);
  return true;
}

void Gateway::Handle(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader* reader, Transport transport) {
  // The Exchange's destructor removes any staging file on every path out of Handle.
  Exchange ex{req, transport, store_};
  JournalEntry& entry = ex.entry;
  // The sequence number is taken before the body is read, so it reflects the order of arrival.
  entry.seq = NextSeq();
  entry.time = NowText();
  entry.transport = TransportName(transport);
  if (req.ssl) entry.tls = SSL_get_version(req.ssl);
  entry.connection = FormatAddress(req.remote_addr, req.remote_port);
  entry.method = req.method;
  entry.target = req.target;
  entry.content_type = req.get_header_value("Content-Type");

  // In https-only mode a plain request is refused before any of its fields are read; Finish
  // journals it with status 0.
  if (transport == Transport::kHttp && modes().transport == TransportMode::kHttpsOnly) {
    entry.fault = "refused";
    entry.note = "plain HTTP refused: https-only mode";
    DropConnection(req);
    Finish(ex, res, true);
    return;
  }

  try {
    // Fields are read first so the fault's command filter can see the command; each request takes
    // at most one fault.
    ReadFields(ex, reader);
    entry.command = ex.Raw("command").value_or("");
    ex.fault = TakeFault(entry.command, transport);
    if (ex.fault) {
      entry.fault = FaultKindName(ex.fault->kind);
      if (ex.fault->kind == Fault::Kind::kDelay) {
        // The delay holds this handler thread before the command runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(ex.fault->delay_ms));
      }
    }
    // A fault that replaces the command skips the handler entirely, so that command has no side
    // effects such as writes or locks.
    if (!ex.fault || !ex.fault->ReplacesCommand()) Dispatch(ex);
  } catch (const GatewayError& e) {
    // A GatewayError with status 200 carries a refusal the agent displays, so it is not noted as a
    // failure.
    ex.Text(e.what(), e.status());
    if (e.status() != 200) entry.note = e.what();
  } catch (const std::exception& e) {
    ex.Text(std::string("internal error: ") + e.what(), 500);
    entry.note = e.what();
  }

  bool dropped = false;
  // These rewrites run after the command: Text discards whatever the command built, while corrupt
  // and truncate mark the existing reply, whether it is in memory or a file span.
  if (ex.fault) {
    switch (ex.fault->kind) {
      case Fault::Kind::kEmpty:
        ex.Text("");
        break;
      case Fault::Kind::kStatus:
        ex.Text("injected status " + std::to_string(ex.fault->status), ex.fault->status);
        break;
      case Fault::Kind::kReply:
        ex.Text(ex.fault->reply);
        break;
      case Fault::Kind::kDrop:
        DropConnection(req);
        dropped = true;
        break;
      case Fault::Kind::kCorrupt:
        ex.reply.corrupt = true;
        break;
      case Fault::Kind::kTruncate:
        ex.reply.truncate = true;
        break;
      case Fault::Kind::kDelay:
        break;
    }
  }
  Finish(ex, res, dropped);
}

void Gateway::ReadFields(Exchange& ex, const httplib::ContentReader* reader) {
  // Query fields come first; a form post adds its body's fields after them.
  const std::string& target = ex.req.target;
  // With no '?', the query is empty and contributes no fields.
  size_t q = target.find('?');
  std::string_view query =
      q == std::string::npos ? std::string_view() : std::string_view(target).substr(q + 1);
  // Checked before parsing: 100 ampersands mean at least 101 fields, which is refused without
  // building them.
  if (static_cast<size_t>(std::count(query.begin(), query.end(), '&')) >= kFieldsMax) {
    throw GatewayError(413, "too many fields");
  }
  auto query_fields = ParseForm(query);
  if (!query_fields) throw GatewayError(400, "malformed query string");
  ex.fields = std::move(*query_fields);
  // A multipart body takes precedence over form parsing; without a reader only the query fields
  // count.
  if (reader && ex.req.is_multipart_form_data()) {
    ReadMultipart(ex, *reader);
  } else if (reader) {
    ReadForm(ex, *reader);
  }
  // The final cap covers query and body fields together; the journal gets a copy of each, cut to
  // 1024 characters.
  if (ex.fields.size() > kFieldsMax) throw GatewayError(413, "too many fields");
  for (const auto& [n, v] : ex.fields) {
    ex.entry.fields.emplace_back(Cut(n, kJournalFieldMax), Cut(v, kJournalFieldMax));
  }
}

// httplib calls the first callback at each part header and the second with that part's data, so
// data always belongs to the last part opened. Returning false stops the read, and the stored
// read_error then gives the status; a failed read without one becomes 400.
void Gateway::ReadMultipart(Exchange& ex, const httplib::ContentReader& reader) {
  ex.multipart = true;
  struct Part {
    std::string name;
    std::string value;
    bool file = false;
    uint64_t size = 0;
  };
  std::vector<Part> parts;
  size_t text_bytes = 0;
  FileHandle staged_fd;
  // Errors inside the callbacks stop the reading; they are thrown once httplib has returned.
  std::optional<GatewayError> read_error;
  bool ok = reader(
      [&](const httplib::MultipartFormData& header) {
        // Counts the query fields as well as the parts so far, so with no query fields the 101st
        // part header is refused.
        if (ex.fields.size() + parts.size() >= kFieldsMax) {
          read_error = GatewayError(413, "too many fields");
          return false;
        }
        // A part is a file if it has a filename or is named "filedata"; for files, value holds the
        // filename.
        Part part{header.name, "", !header.filename.empty() || header.name == "filedata"};
        if (part.file) {
          if (!ex.staged.empty()) {
            read_error = GatewayError(400, "more than one file part");
            return false;
          }
          ex.staged = store_.NewStagingFile();
          // Without O_CREAT the staging file must already exist, else the read stops with 500;
          // O_NOFOLLOW refuses a symlink at that path.
          staged_fd = FileHandle(::open(ex.staged.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
          if (!staged_fd) {
            read_error = GatewayError(500, "cannot open the staging file");
            return false;
          }
          part.value = header.filename;
        }
        parts.push_back(std::move(part));
        return true;
      },
      [&](const char* data, size_t length) {
        // Data arriving before any part header is refused.
        if (parts.empty()) return false;
        Part& part = parts.back();
        if (part.file) {
          // The whole chunk is refused when it would cross 64 MiB, not only the bytes beyond the
          // limit.
          if (part.size + length > kFilePartMax) {
            read_error = GatewayError(413, "file part too large");
            return false;
          }
          size_t done = 0;
          // Loops over short writes and retries on EINTR; a zero-byte write counts as a failure.
          while (done < length) {
            ssize_t n = ::write(staged_fd.get(), data + done, length - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
              read_error = GatewayError(500, "cannot write the staging file");
              return false;
            }
            done += static_cast<size_t>(n);
          }
        } else {
          text_bytes += length;
          if (text_bytes > kFormBodyMax) {
            read_error = GatewayError(413, "fields too large");
            return false;
          }
          part.value.append(data, length);
        }
        part.size += length;
        return true;
      });
  if (read_error) throw *read_error;
  if (!ok) throw GatewayError(400, "malformed multipart body");
  // Parts follow the query fields in the order they arrived. A file part becomes a placeholder
  // such as "[file part: 5 bytes, filename a.txt]" while its bytes stay in the staging file.
  for (auto& part : parts) {
    if (part.file) {
      ex.fields.emplace_back(
          part.name, "[file part: " + std::to_string(part.size) + " bytes, filename " + part.value + "]");
    } else {
      ex.fields.emplace_back(part.name, std::move(part.value));
    }
  }
}

void Gateway::ReadForm(Exchange& ex, const httplib::ContentReader& reader) {
  // The whole form body is held in memory, up to 24 MiB; the journal keeps its full size and its
  // first 4096 bytes.
  std::string body;
  bool too_large = false;
  bool ok = reader([&](const char* data, size_t length) {
    if (body.size() + length > kFormBodyMax) {
      too_large = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (too_large) throw GatewayError(413, "form body too large");
  if (!ok) throw GatewayError(400, "the request body could not be read");
  ex.entry.body_size = body.size();
  ex.entry.body = Cut(body, kJournalBodyMax);
  // Counted before parsing: a body of nothing but separators would otherwise become millions of fields.
  if (static_cast<size_t>(std::count(body.begin(), body.end(), '&')) + ex.fields.size() >= kFieldsMax) {
    throw GatewayError(413, "too many fields");
  }
  auto body_fields = ParseForm(body);
  if (!body_fields) throw GatewayError(400, "malformed form body");
  // Body fields are appended after the query fields, not merged with them.
  for (auto& f : *body_fields) ex.fields.push_back(std::move(f));
}

// Sends the reply (unless the connection was dropped) and records the request.
void Gateway::Finish(Exchange& ex, httplib::Response& res, bool dropped) {
  Reply& reply = ex.reply;
  JournalEntry& entry = ex.entry;
  // A status of 0 marks a dropped connection in the journal.
  entry.status = dropped ? 0 : reply.status;
  if (!dropped) {
    entry.reply_size = reply.size();
    // Only text held in memory is journalled; bytes and streamed files record just their size.
    if (!reply.file && reply.content_type == kTextType) entry.reply = Cut(reply.body, kJournalReplyMax);
  }
  if (dropped) {
    // The connection is already gone, so this status is never sent.
    res.status = 500;  // never sent: the connection is gone
  } else if (reply.file) {
    StreamFile(res, std::move(reply.file->fd), reply.file->offset, reply.file->length, reply.corrupt,
               reply.truncate);
  } else {
    // Flips the low bit of the first byte, so "ok" goes out as "nk"; an empty body becomes "X" so
    // the corruption still shows.
    if (reply.corrupt) {
      if (reply.body.empty()) {
        reply.body = "X";
      } else {
        reply.body[0] = static_cast<char>(reply.body[0] ^ 0x01);
      }
    }
    res.status = reply.status;
    // Truncate has no effect on an empty body. For a 10-byte body the header announces 10 bytes
    // while 5 are sent.
    if (reply.truncate && !reply.body.empty()) {
      // Announce the whole reply, send half of it, then break the connection.
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(body->size(), reply.content_type,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 // httplib may call the provider more than once; each call sends
                                 // from its offset up to the half and returns false from there on,
                                 // which breaks the connection off.
                                 size_t half = body->size() / 2;
                                 if (offset >= half) return false;
                                 sink.write(body->data() + offset, half - offset);
                                 return true;
                               });
    } else {
      res.set_content(reply.body, reply.content_type);
    }
  }
  // Recorded after the response is set up, so dropped and refused requests are journalled as well.
  Record(std::move(entry));
}

void Gateway::Dispatch(Exchange& ex) {
  // Who may send a command: any known session key, the same with a lock refusal's answer (the agent
  // shows it to the user), or anybody (the commands that carry no session key).
  enum class Access { kSession, kLockSession, kAnybody };
  // The three lock commands share CmdLock, which branches on the command name.
  struct Command {
    std::string_view name;
    void (Gateway::*run)(Exchange&);
    Access access;
  };
  static constexpr Command kCommands[] = {
      {"tessary_dir", &Gateway::CmdDir, Access::kSession},
      {"tessary_try_to_lock", &Gateway::CmdLock, Access::kLockSession},
      {"tessary_force_lock", &Gateway::CmdLock, Access::kLockSession},
      {"tessary_unlock", &Gateway::CmdLock, Access::kLockSession},
      {"tessary_get", &Gateway::CmdGet, Access::kSession},
      {"tessary_get_size", &Gateway::CmdGetSize, Access::kSession},
      {"tessary_get_blockmd5", &Gateway::CmdGetBlockMd5, Access::kSession},
      {"tessary_get_blockcontent", &Gateway::CmdGetBlockContent, Access::kSession},
      {"tessary_upload", &Gateway::CmdUpload, Access::kSession},
      {"tessary_put", &Gateway::CmdPut, Access::kSession},
      {"delete_file", &Gateway::CmdDelete, Access::kSession},
      {"tessary_signal", &Gateway::CmdSignal, Access::kSession},
      {"advanced", &Gateway::CmdAdvanced, Access::kSession},
      {"giveguid", &Gateway::CmdGiveGuid, Access::kAnybody},
      {"newdocument", &Gateway::CmdNewDocument, Access::kSession},
      {"tessary_add_to_log", &Gateway::CmdAddToLog, Access::kAnybody},
      {"upgrade", &Gateway::CmdUpgrade, Access::kAnybody},
  };
  const std::string& name = ex.entry.command;
  if (name.empty()) throw GatewayError(400, "missing field: command");
  for (const Command& command : kCommands) {
    if (command.name != name) continue;
    // A missing sessionkey is checked as an empty key, which UserOf accepts only when no sessions
    // are configured.
    if (command.access != Access::kAnybody) {
      ex.key = ex.Raw("sessionkey").value_or("");
      ex.user = UserOf(ex.key, command.access == Access::kLockSession);
    }
    (this->*command.run)(ex);
    return;
  }
  // The echoed name is cut to 100 characters.
  throw GatewayError(400, "unknown command: " + Cut(name, 100));
}

void Gateway::CmdDir(Exchange& ex) {
  std::string path = ex.Name("path");
  std::string prefix = path;
  // A folder path ends with either separator (a DMS page may write "/projects/").
  if (prefix.empty() || (prefix.back() != '\\' && prefix.back() != '/')) prefix += '\\';
  std::string reply;
  auto add = [&](const std::string& name, const fs::path& file) {
    if (auto md5 = store_.FileMd5(file)) reply += name + "*" + *md5 + "*";
  };
  // With a "file" field, only that one file is looked up, resolved under the same prefix.
  if (auto file = ex.Raw("file")) {
    std::string name = ex.multipart ? *file : UnescapeAmpersand(*file);
    add(prefix + name, store_.Resolve(prefix + name));
  } else {
    fs::path folder = store_.Resolve(path);
    for (const auto& [rel, file] : store_.ListFiles(folder, true)) add(prefix + rel, file);
  }
  // An empty listing is a lone "*": an empty reply would mean "no answer" to the agent.
  ex.Text(reply.empty() ? "*" : reply);
}

// With try-lock, a holder means someone else has the folder; with unlock, a holder means the
// folder is not locked by this user. Either answer is plain text with status 200.
void Gateway::CmdLock(Exchange& ex) {
  std::string dir = ex.Name("dir");
  std::string folder = Store::FolderKey(dir);
  const std::string& command = ex.entry.command;
  if (command == "tessary_try_to_lock") {
    auto holder = locks_.TryLock(folder, ex.user, ex.key);
    ex.Text(holder ? "The folder " + dir + " is locked by " + *holder + "." : "ok");
  } else if (command == "tessary_force_lock") {
    locks_.ForceLock(folder, ex.user, ex.key);
    ex.Text("ok");
  } else {
    auto holder = locks_.Unlock(folder, ex.user);
    ex.Text(holder ? "The folder " + dir + " is locked by " + *holder + ", not by you." : "ok");
  }
}

// A file that cannot be sized answers 404.
void Gateway::CmdGetSize(Exchange& ex) {
  auto size = store_.FileSize(store_.Resolve(ex.Name("file")));
  if (!size) throw GatewayError(404, "no such file");
  ex.Text(std::to_string(*size));
}

// The size is clamped to what remains: for a 100-byte file, offset 90 and size 50 hash 10 bytes.
// An offset equal to the file size hashes zero bytes.
void Gateway::CmdGetBlockMd5(Exchange& ex) {
  fs::path path = store_.Resolve(ex.Name("file"));
  uint64_t size = ex.Number("size");
  uint64_t offset = ex.Number("offset");
  auto file_size = store_.FileSize(path);
  if (!file_size) throw GatewayError(404, "no such file");
  if (offset > *file_size) {
    throw GatewayError(400, "offset " + std::to_string(offset) + " is past the end of the file (" +
                                std::to_string(*file_size) + " bytes)");
  }
  ex.Text(store_.BlockMd5(path, offset, std::min(size, *file_size - offset)));
}

// The provider owns State through a shared pointer, so the file stays open as long as httplib
// keeps the provider. limit is half the length when truncating, and corrupt inverts every bit of
// the first byte.
void StreamFile(httplib::Response& res, FileHandle fd, uint64_t offset, uint64_t length, bool corrupt,
                bool truncate) {
  struct State {
    FileHandle fd;
    uint64_t offset;
    uint64_t limit;  // bytes to send before breaking off (length, or half of it when truncating)
    bool corrupt;
    std::vector<char> buffer;
  };
  auto state =
      std::make_shared<State>(State{std::move(fd), offset, truncate ? length / 2 : length, corrupt, {}});
  res.status = 200;
  if (length == 0) {
    // httplib sends no Content-Length for an empty provider; a plain empty body has one.
    res.set_content("", kBinaryType);
    return;
  }
  res.set_content_provider(
      static_cast<size_t>(length), kBinaryType, [state](size_t at, size_t wanted, httplib::DataSink& sink) {
        // For a truncated stream this breaks the connection off after the half; for a whole one
        // httplib stops asking at the announced length.
        if (at >= state->limit) return false;
        try {
          if (state->buffer.empty()) state->buffer.resize(kStreamPiece);
          size_t n =
              static_cast<size_t>(std::min<uint64_t>({wanted, state->buffer.size(), state->limit - at}));
          size_t got = ReadAt(state->fd.get(), state->buffer.data(), n, state->offset + at);
          if (got == 0) return false;  // the file shrank meanwhile
          // Only the chunk at offset 0 holds the first byte.
          if (state->corrupt && at == 0) state->buffer[0] = static_cast<char>(state->buffer[0] ^ 0xFF);
          return sink.write(state->buffer.data(), got);
        } catch (...) {
          return false;
        }
      });
}

void Gateway::CmdGetBlockContent(Exchange& ex) {
  // "file2" carries the name with "%", "&" and "+" escaped, which undoes exactly; prefer it.
  std::string name;
  if (auto file2 = ex.Raw("file2"); file2 && !ex.multipart) {
    auto decoded = PercentDecode(*file2);
    if (!decoded) throw GatewayError(400, "malformed escape in field file2");
    name = *decoded;
  } else {
    name = ex.Name("file");
  }
  fs::path path = store_.Resolve(name);
  uint64_t size = ex.Number("size");
  uint64_t offset = ex.Number("offset");
  // The file is opened before it is sized. A size that cannot be read counts as 0, so then any
  // offset above 0 is refused.
  FileHandle fd = store_.OpenForRead(path);
  auto file_size = store_.FileSize(path).value_or(0);
  if (offset > file_size) {
    throw GatewayError(400, "offset " + std::to_string(offset) + " is past the end of the file (" +
                                std::to_string(file_size) + " bytes)");
  }
  // For a 1000-byte file, offset 1000 and size 4096 give a zero-length span, which StreamFile
  // sends as an empty body.
  ex.Stream(std::move(fd), offset, std::min(size, file_size - offset));
}

// In plain mode the file is streamed from disk; otherwise the whole file is read into memory, up
// to 512 MiB, converted, compressed and sent as bytes.
void Gateway::CmdGet(Exchange& ex) {
  fs::path path = store_.Resolve(ex.Name("file"));
  FileHandle fd = store_.OpenForRead(path);
  uint64_t size = store_.FileSize(path).value_or(0);
  if (modes().whole_file == WholeFileEncoding::kPlain) {
    ex.Stream(std::move(fd), 0, size);
    ex.entry.note = "whole file: plain";
    return;
  }
  if (size > kWholeFileMax) throw GatewayError(413, "file too large for tessary_get");
  std::string bytes(static_cast<size_t>(size), '\0');
  // Trimmed to what ReadAt returned, in case the file shrank after it was sized.
  bytes.resize(ReadAt(fd.get(), bytes.data(), bytes.size(), 0));
  std::string body = ZlibCompress(BytesToUtf16Le(bytes));
  // A corrupt stream must fail its own check, not only the first byte.
  if (ex.Faulted(Fault::Kind::kCorrupt) && !body.empty()) {
    body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0xFF);
  }
  ex.entry.note = "whole file: zlib of UTF-16LE";
  ex.Bytes(std::move(body));
}

// Commit moves the staged file to the target; clearing staged keeps the destructor from discarding
// it.
void Gateway::CmdUpload(Exchange& ex) {
  if (!ex.multipart) throw GatewayError(400, "tessary_upload needs a multipart body");
  if (ex.staged.empty()) throw GatewayError(400, "missing file part: filedata");
  fs::path target = store_.Resolve(ex.Name("file"));
  store_.Commit(ex.staged, target);
  ex.staged.clear();
  ex.Text("ok");
}

void Gateway::CmdPut(Exchange& ex) {
  fs::path target = store_.Resolve(ex.Name("file"));
  // Append needs the exact value "true"; an absent offset means 0.
  uint64_t offset = ex.Number("offset", 0);
  bool append = ex.Raw("append").value_or("") == "true";
  auto decoded = Base64Decode(ex.Required("content"));
  if (!decoded) throw GatewayError(400, "content is not valid Base64");
  std::string data;
  PutEncoding encoding = modes().put_encoding;
  std::optional<std::string> inflated;
  // In plain mode content is never inflated; in zlib mode it must inflate; in any other mode a
  // failed inflate falls back to the decoded bytes. Inflation stops at 16 MiB.
  if (encoding != PutEncoding::kPlain) inflated = ZlibInflate(*decoded, kInflateMax);
  if (inflated) {
    data = std::move(*inflated);
    ex.entry.note = "content: zlib";
  } else if (encoding == PutEncoding::kZlib) {
    throw GatewayError(400, "content is not a complete zlib stream");
  } else {
    data = std::move(*decoded);
    ex.entry.note = "content: plain";
  }
  if (append) {
    store_.WriteAt(target, offset, data);
  } else {
    // Without "append" the put replaces the file, which is then empty: the only valid offset is 0.
    if (offset != 0) {
      throw GatewayError(400, "offset " + std::to_string(offset) + " is past the end of the replaced file");
    }
    store_.ReplaceFile(target, data);
  }
  ex.Text("ok");
}

void Gateway::CmdDelete(Exchange& ex) {
  // Deleting what is already gone is fine: a retried request must not fail.
  store_.Delete(store_.Resolve(ex.Name("file")));
  ex.Text("ok");
}

// Only records the signal with the request's seq and user; no file is touched.
void Gateway::CmdSignal(Exchange& ex) {
  std::string file = ex.Name("file");
  {
    std::lock_guard lock(mutex_);
    signals_.push_back(SignalRecord{ex.entry.seq, ex.user, file});
  }
  ex.Text("ok");
}

// Scripts are looked up by session key and copied out under the lock.
void Gateway::CmdAdvanced(Exchange& ex) {
  std::optional<std::string> script;
  {
    std::lock_guard lock(mutex_);
    if (auto it = scripts_.find(ex.key); it != scripts_.end()) script = it->second;
  }
  if (!script) throw GatewayError(404, "no script for this session key");
  ex.Text(std::move(*script));
}

// Queued GUIDs are handed out first in FIFO order, and a queued empty string is replaced by a
// random one. The lock is released while NewGuid runs, and every GUID handed out is recorded.
void Gateway::CmdGiveGuid(Exchange& ex) {
  std::string guid;
  {
    std::lock_guard lock(mutex_);
    if (!queued_guids_.empty()) {
      guid = queued_guids_.front();
      queued_guids_.pop_front();
    }
  }
  if (guid.empty()) guid = NewGuid();
  {
    std::lock_guard lock(mutex_);
    issued_guids_.push_back(guid);
  }
  ex.Text(guid);
}

// The guid is recorded as sent, with no check of its form.
void Gateway::CmdNewDocument(Exchange& ex) {
  std::string guid = ex.Required("guid");
  {
    std::lock_guard lock(mutex_);
    new_documents_.push_back(NewDocumentRecord{ex.entry.seq, ex.user, guid});
  }
  ex.Text("ok");
}

// Needs no session key: any caller can add a line.
void Gateway::CmdAddToLog(Exchange& ex) {
  std::string message = ex.Required("message");
  {
    std::lock_guard lock(mutex_);
    log_lines_.push_back(std::move(message));
  }
  ex.Text("ok");
}

// Without an upgrade program the answer is 404; otherwise a copy of it is sent as binary.
void Gateway::CmdUpgrade(Exchange& ex) {
  std::optional<std::string> program;
  {
    std::lock_guard lock(mutex_);
    program = upgrade_;
  }
  if (!program) throw GatewayError(404, "no program file to offer");
  ex.Bytes(std::move(*program));
}

}  // namespace tessary::gateway
