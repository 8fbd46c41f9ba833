// Runs the real tessary-gateway binary for a test: on free loopback ports, with a fresh document root
// and a certificate authority made for this run, stopped and cleaned up in the destructor.
//
//   tessary::gateway_testing::GatewayProcess gateway;           // alice and bob, HTTP + HTTPS
//   gateway.PutDocument("\\projects\\a.doc", "bytes");
//   run the agent with server gateway.HttpServer() and session key "key-alice" ...
//   EXPECT_EQ(gateway.ReadDocument("\\projects\\a.doc"), "new bytes");
//   EXPECT_EQ(gateway.Signals().size(), 1u);
//
// HTTPS clients trust ca_file() (it signs a server certificate for 127.0.0.1, localhost and ::1).
// Every method that talks to the control interface throws std::runtime_error when it fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::gateway_testing {

struct GatewayOptions {
  // Session keys and the users they stand for. Empty: the gateway accepts every key as its own user.
  std::vector<std::pair<std::string, std::string>> sessions = {{"key-alice", "alice"}, {"key-bob", "bob"}};
  bool https = true;                    // also start HTTPS listeners
  bool ipv6 = true;                     // also listen on [::1] when the host has an IPv6 loopback
  std::vector<std::string> extra_args;  // more command-line options (see tools/gateway/README.md)
};

enum class TransportMode { kBoth, kHttpsOnly, kHttpOnly };
enum class TlsVersion { kDefault, k1_0, k1_1, k1_2, k1_3 };

// A fault for the next `count` gateway requests whose command matches ("" matches any command).
//   gateway.InjectFault(Fault::Status("tessary_put", 500).Times(2));
//   gateway.InjectFault(Fault::Drop("").Over("https"));
struct Fault {
  std::string kind;  // empty, status, drop, truncate, corrupt, delay, reply
  std::string command;
  std::string transport;  // "", "http" or "https"
  int count = 1;
  int status = 500;
  std::string reply;
  int delay_ms = 0;
  bool execute = false;

  static Fault Make(std::string kind, std::string command) {
    Fault f;
    f.kind = std::move(kind);
    f.command = std::move(command);
    return f;
  }
  // An empty reply with status 200.
  static Fault Empty(std::string command) { return Make("empty", std::move(command)); }
  static Fault Status(std::string command, int status) {
    Fault f = Make("status", std::move(command));
    f.status = status;
    return f;
  }
  // Closes the connection without a reply.
  static Fault Drop(std::string command) { return Make("drop", std::move(command)); }
  // Announces the whole reply, sends half, breaks the connection.
  static Fault Truncate(std::string command) { return Make("truncate", std::move(command)); }
  // Flips the first byte of the reply (a block's content, a digest, "ok").
  static Fault Corrupt(std::string command) { return Make("corrupt", std::move(command)); }
  // Holds the request this long before it is served.
  static Fault Delay(std::string command, int ms) {
    Fault f = Make("delay", std::move(command));
    f.delay_ms = ms;
    return f;
  }
  // Status 200 with this text in place of the command's reply.
  static Fault Reply(std::string command, std::string text) {
    Fault f = Make("reply", std::move(command));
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
};

// One request as the gateway saw it.
struct JournalEntry {
  uint64_t seq = 0;
  std::string time;
  std::string transport;  // "http" or "https"
  std::string tls;        // "TLSv1.3", "TLSv1.2", "TLSv1.1", "TLSv1"; empty over HTTP
  std::string method;     // "GET" or "POST"
  std::string target;     // request target with its query string
  std::string content_type;
  std::string command;
  std::vector<std::pair<std::string, std::string>> fields;  // decoded once, in order (long values cut)
  std::string body;                                         // raw body of a form post
  uint64_t body_size = 0;
  int status = 0;  // 0: the connection was dropped or the handshake refused
  uint64_t reply_size = 0;
  std::string reply;  // start of a text reply
  std::string fault;  // injected fault, or "refused" by a transport mode
  std::string note;   // "content: zlib"/"content: plain" for puts, error messages

  std::optional<std::string> Field(std::string_view name) const;
};

struct LockInfo {
  std::string folder;  // "\projects\alpha\"
  std::string user;
  std::string session_key;
};
struct SignalInfo {
  uint64_t seq = 0;
  std::string user;
  std::string file;
};
struct NewDocumentInfo {
  uint64_t seq = 0;
  std::string user;
  std::string guid;
};

class GatewayProcess {
 public:
  explicit GatewayProcess(GatewayOptions options = {});
  ~GatewayProcess();
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // True when the host can listen on [::1].
  static bool Ipv6Available();

  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }    // 0 without HTTPS
  int http6_port() const { return http6_port_; }    // 0 without IPv6
  int https6_port() const { return https6_port_; }  // 0 without IPv6 or HTTPS
  int control_port() const { return control_port_; }
  pid_t pid() const { return pid_; }

  // The agent's server value ("127.0.0.1:PORT"); the HTTPS port differs from the HTTP one, so a test
  // picks the transport by the server it hands the agent.
  std::string HttpServer() const;
  std::string HttpsServer() const;
  // "http://127.0.0.1:PORT/vekto/gate.php" or its https form.
  std::string GateUrl(bool https = false) const;

  const std::filesystem::path& folder() const { return folder_; }  // temporary folder of this run
  const std::filesystem::path& root() const { return root_; }      // document root
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Documents by wire name ("\projects\a.doc").
  void PutDocument(std::string_view wire_name, std::string_view bytes);
  std::optional<std::string> ReadDocument(std::string_view wire_name);
  void DeleteDocument(std::string_view wire_name);
  // Where a document lives on disk (for sizes, timestamps or very large files).
  std::filesystem::path DocumentPath(std::string_view wire_name) const;

  std::vector<LockInfo> Locks();
  void SetLock(std::string_view dir, std::string_view user, std::string_view session_key = "");
  void ClearLocks();

  std::vector<JournalEntry> Journal(uint64_t after_seq = 0);
  void ClearJournal();
  std::vector<SignalInfo> Signals();
  std::vector<std::string> LogLines();
  std::vector<NewDocumentInfo> NewDocuments();
  std::vector<std::string> IssuedGuids();
  void QueueGuid(std::string_view guid);  // the next "giveguid" answers this

  void SetScript(std::string_view session_key, std::string_view script);
  void SetUpgrade(std::string_view program);
  void AddSession(std::string_view key, std::string_view user);

  void InjectFault(const Fault& fault);
  void ClearFaults();

  void SetTransportMode(TransportMode mode);
  void SetTlsRange(TlsVersion min, TlsVersion max);
  void SetPutEncoding(std::string_view encoding);    // auto, zlib, plain
  void SetWholeFileEncoding(std::string_view form);  // zlib, plain

  // Forgets journal, signals, log lines, GUIDs, faults and locks; modes as at start. Documents stay.
  void Reset();

 private:
  struct Control;
  std::string Call(const std::string& method, const std::string& path, std::string_view body = {},
                   int* status = nullptr);
  std::vector<std::vector<std::string>> Lines(const std::string& path);
  void Stop() noexcept;

  std::filesystem::path folder_;
  std::filesystem::path root_;
  std::filesystem::path ca_file_;
  pid_t pid_ = -1;
  int http_port_ = 0, https_port_ = 0, http6_port_ = 0, https6_port_ = 0, control_port_ = 0;
  std::mutex control_mutex_;
  std::unique_ptr<Control> control_;
};

// A certificate authority and a server certificate for 127.0.0.1, localhost and ::1, as PEM texts.
struct TestCertificates {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};
TestCertificates MakeTestCertificates();

}  // namespace tessary::gateway_testing
