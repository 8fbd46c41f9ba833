// What the reference gateway records and what tests ask of it: journal entries, signals, new
// documents, locks and faults, with the text form the control interface sends them in. Shared by the
// server and the test helper (testing/gateway_process.h), so both speak of the same records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec.h"

namespace tessary::gateway {

// Which listeners answer: both, or only one kind. The refused kind fails the way a server that does
// not speak it fails: plain HTTP connections are closed without a reply, TLS handshakes are refused.
enum class TransportMode { kBoth, kHttpsOnly, kHttpOnly };

// One request as the gateway saw it.
struct JournalEntry {
  uint64_t seq = 0;
  std::string time;
  std::string transport;  // "http" or "https"
  std::string tls;        // negotiated version ("TLSv1.2"), empty over plain HTTP
  // The client's end of the connection ("127.0.0.1:50312"): requests with the same value came over
  // one connection.
  std::string connection;
  std::string method;  // "GET" or "POST"
  std::string target;  // request target with its query string
  std::string content_type;
  std::string command;
  Fields fields;     // decoded once, as the form decoding gives them, in order (long values cut)
  std::string body;  // start of the raw body of a form post
  uint64_t body_size = 0;
  int status = 0;  // 0 when the connection was dropped or the handshake refused
  uint64_t reply_size = 0;
  std::string reply;  // start of a text reply
  std::string fault;  // injected fault, or "refused" by a transport mode
  std::string note;   // "content: zlib"/"content: plain" for puts, the whole-file form, error messages

  std::optional<std::string> Field(std::string_view name) const { return FieldValue(fields, name); }
};

struct SignalRecord {
  uint64_t seq = 0;
  std::string user;
  std::string file;
};

struct NewDocumentRecord {
  uint64_t seq = 0;
  std::string user;
  std::string guid;
};

// A folder reservation, held by a user (several session keys may stand for one user).
struct LockRecord {
  std::string folder;  // "\projects\alpha\"
  std::string user;
  std::string session_key;
};

// A fault for the next `count` gateway requests whose command matches ("" matches every command)
// and whose transport does ("", "http" or "https").
//   Fault::Status("tessary_put", 500).Times(2)
//   Fault::Drop("").Over("https")
struct Fault {
  enum class Kind { kEmpty, kStatus, kDrop, kTruncate, kCorrupt, kDelay, kReply };
  Kind kind = Kind::kStatus;
  std::string command;
  std::string transport;
  int count = 1;
  int status = 500;      // kStatus
  std::string reply;     // kReply
  int delay_ms = 0;      // kDelay
  bool execute = false;  // kEmpty, kStatus, kDrop, kReply: carry the command out before the fault

  // An empty reply with status 200.
  static Fault Empty(std::string command) { return Make(Kind::kEmpty, std::move(command)); }
  static Fault Status(std::string command, int status) {
    Fault f = Make(Kind::kStatus, std::move(command));
    f.status = status;
    return f;
  }
  // Closes the connection without a reply.
  static Fault Drop(std::string command) { return Make(Kind::kDrop, std::move(command)); }
  // Announces the whole reply, sends half, breaks the connection.
  static Fault Truncate(std::string command) { return Make(Kind::kTruncate, std::move(command)); }
  // Flips the first byte of the reply (a block's content, a digest, "ok").
  static Fault Corrupt(std::string command) { return Make(Kind::kCorrupt, std::move(command)); }
  // Holds the request this long before it is served.
  static Fault Delay(std::string command, int ms) {
    Fault f = Make(Kind::kDelay, std::move(command));
    f.delay_ms = ms;
    return f;
  }
  // Status 200 with this text in place of the command's reply.
  static Fault Reply(std::string command, std::string text) {
    Fault f = Make(Kind::kReply, std::move(command));
    f.reply = std::move(text);
    return f;
  }
  Fault& Times(int n) {
    count = n;
    return *this;
  }
  Fault& Over(std::string t) {
    transport = std::move(t);
    return *this;
  }
  // Empty, status, drop and reply faults normally replace the command; with this it is carried out
  // first (the work is done, the reply is lost).
  Fault& AfterExecuting() {
    execute = true;
    return *this;
  }
  // True when the fault stands in for the command, which then is not carried out.
  bool ReplacesCommand() const {
    return !execute &&
           (kind == Kind::kEmpty || kind == Kind::kStatus || kind == Kind::kDrop || kind == Kind::kReply);
  }

 private:
  static Fault Make(Kind kind, std::string command) {
    Fault f;
    f.kind = kind;
    f.command = std::move(command);
    return f;
  }
};
std::optional<Fault::Kind> FaultKindFromName(std::string_view name);
const char* FaultKindName(Fault::Kind kind);

// The record format of the control interface's journal: one "key<TAB>value" line per item, a blank
// line after each record (see README.md).
std::string FormatJournal(const std::vector<JournalEntry>& entries);
std::vector<JournalEntry> ParseJournal(std::string_view text);

// The lines of a control list ("lock\t\\a\\\talice\tk1"), each split at its tabs and unescaped.
std::vector<std::vector<std::string>> ParseRecordLines(std::string_view text);

}  // namespace tessary::gateway
