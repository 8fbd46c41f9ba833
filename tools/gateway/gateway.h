// The reference DMS gateway: the commands of "/vekto/gate.php", the recorded state that tests read
// (journal, signals, log lines, documents announced as new), fault injection and transport modes.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codec.h"
#include "records.h"
#include "store.h"

namespace tessary::gateway {

enum class Transport { kHttp, kHttps };
const char* TransportName(Transport t);

// How "tessary_put" contents are read after Base64: auto-detect, always zlib, never zlib.
enum class PutEncoding { kAuto, kZlib, kPlain };
// The body of "tessary_get": a zlib stream of UTF-16LE text, or the file's bytes as they are.
enum class WholeFileEncoding { kZlib, kPlain };

struct Modes {
  TransportMode transport = TransportMode::kBoth;
  // OpenSSL protocol versions (TLS1_VERSION ... TLS1_3_VERSION); 0 leaves the library default.
  int tls_min = 0;
  int tls_max = 0;
  PutEncoding put_encoding = PutEncoding::kAuto;
  WholeFileEncoding whole_file = WholeFileEncoding::kZlib;
};

// The largest request body the gate takes: a multipart upload's file part and its fields. httplib
// refuses longer bodies (413) before reading them.
inline constexpr size_t kRequestBodyMax = 96u << 20;

struct GatewayConfig {
  std::filesystem::path root;
  std::map<std::string, std::string> sessions;  // session key -> user; empty accepts every key
  std::map<std::string, std::string> scripts;   // session key -> script text ("advanced")
  std::optional<std::string> upgrade;           // program file ("upgrade")
  Modes modes;
};

class Gateway {
 public:
  explicit Gateway(GatewayConfig config);

  // Serves one request of "/vekto/gate.php". `reader` is set for POST bodies.
  void Handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader,
              Transport transport);

  // Called from the TLS handshake; false refuses it (HTTP-only mode). Applies the TLS version range.
  bool OnTlsClientHello(SSL* ssl);

  Store& store() { return store_; }
  LockTable& locks() { return locks_; }

  // Control interface.
  Modes modes() const;
  void SetModes(const Modes& modes);
  void AddSession(const std::string& key, const std::string& user);
  void SetScript(const std::string& key, std::string script);
  void SetUpgrade(std::string program);
  void AddFault(Fault fault);
  std::vector<Fault> Faults() const;
  void ClearFaults();
  void QueueGuid(std::string guid);
  std::vector<JournalEntry> Journal(uint64_t after_seq = 0) const;
  void ClearJournal();
  std::vector<SignalRecord> Signals() const;
  std::vector<std::string> LogLines() const;
  std::vector<NewDocumentRecord> NewDocuments() const;
  std::vector<std::string> IssuedGuids() const;
  // Forgets journal, signals, log lines, new documents, GUIDs, faults and locks; modes go back to
  // the start-up ones. Documents stay.
  void Reset();

 private:
  struct Exchange;

  // The steps of Handle: the fields of the query and the body, the command, the journal's record.
  void ReadFields(Exchange& ex, const httplib::ContentReader* reader);
  void ReadMultipart(Exchange& ex, const httplib::ContentReader& reader);
  void ReadForm(Exchange& ex, const httplib::ContentReader& reader);
  void Dispatch(Exchange& ex);
  void Finish(Exchange& ex, httplib::Response& res, bool dropped);

  std::optional<Fault> TakeFault(const std::string& command, Transport transport);
  std::string UserOf(const std::string& key, bool lock_command) const;
  void Record(JournalEntry entry);
  uint64_t NextSeq() { return seq_.fetch_add(1) + 1; }

  void CmdDir(Exchange& ex);
  void CmdLock(Exchange& ex);
  void CmdGetSize(Exchange& ex);
  void CmdGetBlockMd5(Exchange& ex);
  void CmdGetBlockContent(Exchange& ex);
  void CmdGet(Exchange& ex);
  void CmdUpload(Exchange& ex);
  void CmdPut(Exchange& ex);
  void CmdDelete(Exchange& ex);
  void CmdSignal(Exchange& ex);
  void CmdAdvanced(Exchange& ex);
  void CmdGiveGuid(Exchange& ex);
  void CmdNewDocument(Exchange& ex);
  void CmdAddToLog(Exchange& ex);
  void CmdUpgrade(Exchange& ex);

  GatewayConfig start_config_;
  Store store_;
  LockTable locks_;
  std::atomic<uint64_t> seq_{0};

  mutable std::mutex mutex_;  // guards everything below
  Modes modes_;
  std::map<std::string, std::string> sessions_;
  std::map<std::string, std::string> scripts_;
  std::optional<std::string> upgrade_;
  std::vector<Fault> faults_;
  std::deque<JournalEntry> journal_;
  size_t journal_bytes_ = 0;  // EntryBytes of what the journal holds
  std::vector<SignalRecord> signals_;
  std::vector<std::string> log_lines_;
  std::vector<NewDocumentRecord> new_documents_;
  std::deque<std::string> queued_guids_;
  std::vector<std::string> issued_guids_;
};

// Serves `length` bytes at `offset` of an open file, read from disk a piece at a time. `corrupt`
// flips the first byte; `truncate` breaks the connection after half of the bytes.
void StreamFile(httplib::Response& res, FileHandle fd, uint64_t offset, uint64_t length, bool corrupt,
                bool truncate);

// Closes the connection a request came on without a reply.
void DropConnection(const httplib::Request& req);

}  // namespace tessary::gateway
