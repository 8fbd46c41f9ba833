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

#include "records.h"

namespace tessary::gateway_testing {

struct GatewayOptions {
  // Session keys and the users they stand for. Empty: the gateway accepts every key as its own user.
  std::vector<std::pair<std::string, std::string>> sessions = {{"key-alice", "alice"}, {"key-bob", "bob"}};
  bool https = true;                    // also start HTTPS listeners
  bool ipv6 = true;                     // also listen on [::1] when the host has an IPv6 loopback
  std::vector<std::string> extra_args;  // more command-line options (see tools/gateway/README.md)
};

// The gateway's own records and faults, as the control interface reports and takes them.
using gateway::Fault;
using gateway::JournalEntry;
using gateway::TransportMode;
using LockInfo = gateway::LockRecord;
using SignalInfo = gateway::SignalRecord;
using NewDocumentInfo = gateway::NewDocumentRecord;

enum class TlsVersion { kDefault, k1_0, k1_1, k1_2, k1_3 };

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
