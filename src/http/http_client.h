#pragma once
// The HTTP client of the agent: one object per request attempt, configured by the connection set-up
// and released after the attempt. `CurlClient` (http_client.cpp) is the only code that touches
// libcurl; tests hand the agent their own clients through `ClientState::SetClientFactory`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace tessary {

enum class Direction { kReceive, kSend };

// The client's transfer events, called on the calling thread from inside `Perform`. An event that is
// not connected stays empty. Counts are cumulative within one direction of one request.
struct TransferEvents {
  std::function<void(Direction, int64_t maximum)> work_begin;  // maximum 0 = size unknown
  std::function<void(Direction, int64_t count)> work;
  std::function<void(Direction)> work_end;
};

// Which TLS protocol versions a secure connection may use.
enum class TlsProtocol {
  kNegotiate,  // the highest both sides support
  kTls1_2,     // exactly TLS 1.2
  kTls1_1,     // exactly TLS 1.1
  kTls1_0,     // exactly TLS 1.0 (also the lowest this TLS library still has)
};

struct ProxySettings {
  std::string host;  // empty: no proxy
  std::optional<int> port;
  std::string username;
  std::string password;
  bool basic_up_front = false;  // send Basic credentials without waiting for a challenge
};

struct ClientSettings {
  // Without a TLS layer only plain http:// URLs can be fetched.
  bool tls_layer = false;
  TlsProtocol tls_protocol = TlsProtocol::kNegotiate;
  // A PEM bundle trusted in addition to the system's certificate store (empty: the store alone).
  std::string extra_ca_file;
  ProxySettings proxy;
  TransferEvents events;
};

enum class HttpMethod { kGet, kPost, kPostMultipart };

// One part of a multipart/form-data body: a text field, or a file streamed from disk.
struct MultipartPart {
  std::string name;
  std::string value;      // the text of a field
  std::string file_path;  // non-empty: the part's content is this local file
  std::string file_name;  // the filename of a file part
  std::string content_type;
  std::vector<std::string> headers;  // extra part headers, e.g. "Content-Transfer-Encoding: 8bit"
};

struct HttpRequest {
  HttpMethod method = HttpMethod::kGet;
  // For kGet with its query. A host name in brackets ("http://[dms]:8080/...") is reached over IPv6
  // only; the Host header carries the plain name.
  std::string url;
  std::string body;                                                // kPost
  std::string content_type = "application/x-www-form-urlencoded";  // kPost
  std::vector<MultipartPart> parts;                                // kPostMultipart
};

// Where the reply body goes. Throwing from Write aborts the transfer with that exception.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void Write(const char* data, size_t size) = 0;
  // The announced size of the body (-1 unknown), before the first Write.
  virtual void Expect(int64_t /*size*/) {}
};

class StringSink : public BodySink {
 public:
  void Write(const char* data, size_t size) override { body.append(data, size); }
  void Expect(int64_t size) override {
    if (size <= 0 || static_cast<uint64_t>(size) >= (uint64_t{1} << 31)) return;
    body.reserve(static_cast<size_t>(size));
    if (size >= kLargeBody) AdviseLargeBuffer(body.data(), body.capacity());
  }
  static constexpr int64_t kLargeBody = int64_t{4} << 20;
  std::string body;
};

// A failed transfer (connection, name resolution, TLS, proxy, a broken transfer) or a reply with an
// HTTP error status (400 and above; `status()` then holds it).
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& message, long status = 0, bool untrusted = false)
      : std::runtime_error(message), status_(status), untrusted_(untrusted) {}
  // An error that proves nothing about the server: its certificate or host name could not be
  // verified (or the certificates to verify it with could not be read). Another TLS version or plain
  // HTTP cannot mend that, and would send the request to whoever answered.
  static HttpError Untrusted(const std::string& message) { return HttpError(message, 0, true); }

  long status() const { return status_; }
  bool untrusted() const { return untrusted_; }

 private:
  long status_;
  bool untrusted_;
};

struct HttpReply {
  long status = 0;
  std::string body;
};

// One HTTP client: settings that the connection set-up fills, then one or more requests.
// Redirects are not followed: a 3xx is a reply like any other.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  ClientSettings& settings() { return settings_; }
  const ClientSettings& settings() const { return settings_; }

  // Sends the request with the current settings and returns the status of the reply (below 400);
  // the reply body goes to `sink`. Throws HttpError on a failed transfer or an error status; an
  // exception thrown by a transfer event or by the sink ends the request and comes out unchanged.
  virtual long Perform(const HttpRequest& request, BodySink& sink) = 0;

  HttpReply Perform(const HttpRequest& request) {
    StringSink sink;
    long status = Perform(request, sink);
    return {status, std::move(sink.body)};
  }

 protected:
  ClientSettings settings_;
};

// The URL with a bracketed host name made plain, and whether it was bracketed (IPv6 only). URLs with
// a plain host or a bracketed IPv6 address come back unchanged.
std::string UnbracketHostName(const std::string& url, bool& ipv6_only);

using HttpClientFactory = std::function<std::unique_ptr<HttpClient>()>;

// What the clients of one run share: the open connections, TLS sessions and name lookups. A request
// goes over an open connection to its server when that connection was made with the same settings
// (scheme, TLS version, proxy); any other request opens a connection of its own. Outlives every
// client made with it; used from one thread.
class ConnectionCache {
 public:
  struct Shared;  // the library's share, known only to the client's source
  ConnectionCache();
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;
  Shared& shared();

 private:
  std::unique_ptr<Shared> shared_;
};

// A client on libcurl (OpenSSL), keeping its connections in `connections` when given (else they close
// with the client). The library is initialised on first use and stays so for the life of the process.
std::unique_ptr<HttpClient> MakeCurlClient(ConnectionCache* connections = nullptr);

}  // namespace tessary
