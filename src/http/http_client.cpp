#include "http/http_client.h"

#include <curl/curl.h>

#include <exception>
#include <fstream>
#include <sstream>

namespace tessary {
namespace {

// The receive buffer of the curl command line; fewer, larger writes for big replies.
constexpr long kBufferSize = 100 * 1024;
// Generous guards so that a dead peer cannot hold the agent for ever.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 300;

void InitLibraryOnce() {
  // Owned here because this file is the library's only user; never cleaned up before exit.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK)
    throw HttpError(std::string("libcurl initialisation failed: ") + curl_easy_strerror(result));
}

// One version as both the lowest and the highest allowed.
long Pinned(long minimum, long maximum) {
  return minimum | maximum;
}

long SslVersion(TlsProtocol protocol) {
  switch (protocol) {
    case TlsProtocol::kTls1_2:
      return Pinned(CURL_SSLVERSION_TLSv1_2, CURL_SSLVERSION_MAX_TLSv1_2);
    case TlsProtocol::kTls1_1:
      return Pinned(CURL_SSLVERSION_TLSv1_1, CURL_SSLVERSION_MAX_TLSv1_1);
    case TlsProtocol::kTls1_0:
      return Pinned(CURL_SSLVERSION_TLSv1_0, CURL_SSLVERSION_MAX_TLSv1_0);
    case TlsProtocol::kNegotiate:
      break;
  }
  return CURL_SSLVERSION_DEFAULT;
}

// The state of one request that the C callbacks share. Exceptions never cross libcurl: a callback
// stores the first one and makes curl stop; Perform rethrows it.
struct Transfer {
  Transfer(const TransferEvents& e, BodySink& s, CURL* h) : events(e), sink(s), handle(h) {}
  const TransferEvents& events;
  BodySink& sink;
  CURL* handle;
  int64_t body_size = 0;

  bool send_begun = false;
  bool send_ended = false;
  bool receive_begun = false;
  int64_t last_sent = 0;
  int64_t last_received = 0;
  int64_t received = 0;

  bool status_checked = false;  // per response: auth challenges come before the final reply
  long error_status = 0;
  std::string status_line;
  std::string error_body;
  std::exception_ptr failure;

  void BeginSend(int64_t total) {
    if (send_begun) return;
    send_begun = true;
    if (events.work_begin) events.work_begin(Direction::kSend, total);
  }
  void EndSend() {
    if (!send_begun || send_ended) return;
    send_ended = true;
    if (events.work_end) events.work_end(Direction::kSend);
  }
  void BeginReceive() {
    if (receive_begun) return;
    if (!send_begun) {
      // A small body can go out between two progress calls: announce it before the reply.
      curl_off_t uploaded = 0;
      curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &uploaded);
      if (uploaded > 0) {
        BeginSend(uploaded);
        if (events.work) events.work(Direction::kSend, uploaded);
      }
    }
    EndSend();
    receive_begun = true;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (events.work_begin) events.work_begin(Direction::kReceive, length > 0 ? length : 0);
  }
  void ReportReceived() {
    if (received == last_received) return;
    last_received = received;
    if (events.work) events.work(Direction::kReceive, received);
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    t.status_line = line;
    t.status_checked = false;
  }
  return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    if (!t.status_checked) {
      t.status_checked = true;
      long code = 0;
      curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
      // An error page is kept for the message only; it never reaches the caller's sink.
      t.error_status = code >= 400 ? code : 0;
      if (t.error_status == 0) {
        curl_off_t length = -1;
        curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t.sink.Expect(length);
      }
    }
    t.BeginReceive();
    if (t.error_status != 0) {
      if (t.error_body.size() < 512) t.error_body.append(data, std::min<size_t>(n, 512));
    } else {
      t.sink.Write(data, n);
    }
    t.received += static_cast<int64_t>(n);
    // Every piece that arrives is reported, as a socket client reports each buffer it reads.
    t.ReportReceived();
    return n;
  } catch (...) {
    t.failure = std::current_exception();
    return 0;
  }
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t upload_now) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    if (upload_now > 0 && !t.receive_begun) {
      t.BeginSend(upload_total > 0 ? upload_total : t.body_size);
      if (upload_now != t.last_sent) {
        t.last_sent = upload_now;
        if (t.events.work) t.events.work(Direction::kSend, upload_now);
      }
    }
    if (t.receive_begun) t.ReportReceived();
    return 0;
  } catch (...) {
    t.failure = std::current_exception();
    return 1;
  }
}

// A certificate bundle as text; a file that cannot be read adds nothing, and the TLS handshake then
// reports the certificate it could not verify.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

void Append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw std::bad_alloc();
  static_cast<void>(list.release());  // `grown` heads the same list now
  list.reset(grown);
}

}  // namespace

struct ConnectionCache::Shared {
  CURLSH* share = nullptr;
};

ConnectionCache::ConnectionCache() = default;

ConnectionCache::~ConnectionCache() {
  if (shared_) curl_share_cleanup(shared_->share);  // closes the connections still open
}

ConnectionCache::Shared& ConnectionCache::shared() {
  if (!shared_) {
    InitLibraryOnce();
    auto shared = std::make_unique<Shared>();
    shared->share = curl_share_init();
    if (shared->share == nullptr) throw HttpError("libcurl could not create a connection cache");
    for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
      if (curl_share_setopt(shared->share, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
        curl_share_cleanup(shared->share);
        throw HttpError("libcurl could not share its connections");
      }
    }
    shared_ = std::move(shared);
  }
  return *shared_;
}

namespace {

class CurlClient : public HttpClient {
 public:
  explicit CurlClient(ConnectionCache* connections)
      : share_(connections != nullptr ? connections->shared().share : nullptr) {
    InitLibraryOnce();
    Renew();
  }
  ~CurlClient() override { curl_easy_cleanup(handle_); }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  long Perform(const HttpRequest& request, BodySink& sink) override;

 private:
  void Set(CURLoption option, long value) { Check(curl_easy_setopt(handle_, option, value), option); }
  void Set(CURLoption option, const char* value) { Check(curl_easy_setopt(handle_, option, value), option); }
  void Set(CURLoption option, const std::string& value) { Set(option, value.c_str()); }
  void Check(CURLcode code, CURLoption option) {
    if (code != CURLE_OK) {
      throw HttpError(std::string("HTTP client set-up failed (option ") + std::to_string(option) +
                      "): " + curl_easy_strerror(code));
    }
  }
  // A fresh transfer handle in place of the current one.
  void Renew() {
    CURL* fresh = curl_easy_init();
    if (fresh == nullptr) throw HttpError("libcurl could not create a transfer handle");
    curl_easy_cleanup(handle_);
    handle_ = fresh;
  }
  void ApplySettings();
  void AddCertificateAuthorities(const std::string& bundle);
  Mime BuildMultipart(const HttpRequest& request);

  CURLSH* share_;
  CURL* handle_ = nullptr;
  bool failed_ = false;  // the last transfer on this handle failed
  std::string ca_blob_;
};

void CurlClient::ApplySettings() {
  const ClientSettings& s = settings_;
  // Only what the set-up attached may be used: no TLS layer, no https.
  Set(CURLOPT_PROTOCOLS_STR, s.tls_layer ? "http,https" : "http");
  Set(CURLOPT_NOSIGNAL, 1L);
  Set(CURLOPT_FOLLOWLOCATION, 0L);
  Set(CURLOPT_BUFFERSIZE, kBufferSize);
  Set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  Set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  if (s.tls_layer) {
    Set(CURLOPT_SSLVERSION, SslVersion(s.tls_protocol));
    Set(CURLOPT_SSL_VERIFYPEER, 1L);
    Set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.extra_ca_file.empty()) AddCertificateAuthorities(s.extra_ca_file);
  }

  // The proxy comes from the agent's settings only, never from curl's own reading of the environment.
  Set(CURLOPT_NOPROXY, "");
  if (s.proxy.host.empty()) {
    Set(CURLOPT_PROXY, "");
    return;
  }
  Set(CURLOPT_PROXY, s.proxy.host);
  Set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  if (s.proxy.port) {
    if (*s.proxy.port < 0 || *s.proxy.port > 65535) {
      throw HttpError("Invalid proxy port " + std::to_string(*s.proxy.port));
    }
    Set(CURLOPT_PROXYPORT, static_cast<long>(*s.proxy.port));
  }
  Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!s.proxy.username.empty()) Set(CURLOPT_PROXYUSERNAME, s.proxy.username);
  if (!s.proxy.password.empty()) Set(CURLOPT_PROXYPASSWORD, s.proxy.password);
  // A single method is sent up front; with CURLAUTH_ONLY curl waits for the proxy's challenge.
  Set(CURLOPT_PROXYAUTH,
      static_cast<long>(s.proxy.basic_up_front ? CURLAUTH_BASIC : CURLAUTH_BASIC | CURLAUTH_ONLY));
}

// The system store stays trusted: it is whatever libcurl was built to use. With a certificate folder
// OpenSSL looks issuers up there on demand, so the extra bundle can be the CA file; a build with only
// a bundle file gets the two bundles as one.
void CurlClient::AddCertificateAuthorities(const std::string& bundle) {
  const curl_version_info_data* build = curl_version_info(CURLVERSION_NOW);
  if (build->capath != nullptr || build->cainfo == nullptr) {
    Set(CURLOPT_CAINFO, bundle);
    if (build->capath != nullptr) Set(CURLOPT_CAPATH, build->capath);
    return;
  }
  ca_blob_ = ReadWholeFile(build->cainfo) + "\n" + ReadWholeFile(bundle);
  curl_blob blob{ca_blob_.data(), ca_blob_.size(), CURL_BLOB_NOCOPY};
  Check(curl_easy_setopt(handle_, CURLOPT_CAINFO_BLOB, &blob), CURLOPT_CAINFO_BLOB);
}

Mime CurlClient::BuildMultipart(const HttpRequest& request) {
  Mime mime(curl_mime_init(handle_));
  if (!mime) throw std::bad_alloc();
  for (const MultipartPart& p : request.parts) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    if (part == nullptr) throw std::bad_alloc();
    curl_mime_name(part, p.name.c_str());
    if (!p.file_path.empty()) {
      if (curl_mime_filedata(part, p.file_path.c_str()) != CURLE_OK) {
        throw HttpError("Cannot open " + p.file_path + " for the upload");
      }
      if (!p.file_name.empty()) curl_mime_filename(part, p.file_name.c_str());
    } else {
      curl_mime_data(part, p.value.data(), p.value.size());
    }
    if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
    if (!p.headers.empty()) {
      Slist headers;
      for (const auto& h : p.headers) Append(headers, h);
      curl_mime_headers(part, headers.release(), 1);
    }
  }
  return mime;
}

long CurlClient::Perform(const HttpRequest& request, BodySink& sink) {
  // A handle whose transfer failed (a name that did not resolve, say) can keep its receive buffer and
  // then refuses a new buffer size: the next attempt, a lower TLS version, gets a fresh handle.
  if (failed_) {
    Renew();
  } else {
    curl_easy_reset(handle_);
  }
  failed_ = true;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Set(CURLOPT_ERRORBUFFER, error_buffer);
  if (share_ != nullptr) Check(curl_easy_setopt(handle_, CURLOPT_SHARE, share_), CURLOPT_SHARE);
  ApplySettings();
  bool ipv6_only = false;
  Set(CURLOPT_URL, UnbracketHostName(request.url, ipv6_only));
  Set(CURLOPT_IPRESOLVE, static_cast<long>(ipv6_only ? CURL_IPRESOLVE_V6 : CURL_IPRESOLVE_WHATEVER));

  Slist headers;
  // Servers and proxies must not wait for a "100 Continue" round trip before a large body.
  Append(headers, "Expect:");
  Mime mime;
  switch (request.method) {
    case HttpMethod::kGet:
      Set(CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::kPost:
      Set(CURLOPT_POST, 1L);
      Check(curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size())),
            CURLOPT_POSTFIELDSIZE_LARGE);
      Set(CURLOPT_POSTFIELDS, request.body.c_str());
      Append(headers, "Content-Type: " + request.content_type);
      break;
    case HttpMethod::kPostMultipart:
      mime = BuildMultipart(request);
      Check(curl_easy_setopt(handle_, CURLOPT_MIMEPOST, mime.get()), CURLOPT_MIMEPOST);
      break;
  }
  Check(curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers.get()), CURLOPT_HTTPHEADER);

  Transfer t(settings_.events, sink, handle_);
  t.body_size = request.method == HttpMethod::kPost ? static_cast<int64_t>(request.body.size()) : 0;
  Check(curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, OnHeader), CURLOPT_HEADERFUNCTION);
  Check(curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &t), CURLOPT_HEADERDATA);
  Check(curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, OnWrite), CURLOPT_WRITEFUNCTION);
  Check(curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &t), CURLOPT_WRITEDATA);
  Check(curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, OnProgress), CURLOPT_XFERINFOFUNCTION);
  Check(curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, &t), CURLOPT_XFERINFODATA);
  Set(CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(handle_);
  if (t.failure) std::rethrow_exception(t.failure);
  if (code != CURLE_OK) {
    std::string message = curl_easy_strerror(code);
    if (error_buffer[0] != '\0') message += std::string(": ") + error_buffer;
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE) {
      throw HttpError::Untrusted(message);
    }
    throw HttpError(message);
  }
  failed_ = false;
  long status = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);

  // Close the events: a reply without a body still has its begin and end.
  t.BeginReceive();
  t.ReportReceived();
  if (t.events.work_end) t.events.work_end(Direction::kReceive);

  if (status >= 400) {
    std::string message = t.status_line.empty() ? "HTTP status " + std::to_string(status) : t.status_line;
    throw HttpError(message, status);
  }
  return status;
}

}  // namespace

std::string UnbracketHostName(const std::string& url, bool& ipv6_only) {
  ipv6_only = false;
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  size_t start = scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) start += at + 1;
  if (start >= url.size() || url[start] != '[') return url;
  const size_t close = url.find(']', start);
  if (close == std::string::npos || (end != std::string::npos && close > end)) return url;
  const std::string host = url.substr(start + 1, close - start - 1);
  // An IPv6 address keeps its brackets: that is how URLs write it.
  if (host.empty() || host.find(':') != std::string::npos) return url;
  ipv6_only = true;
  return url.substr(0, start) + host + url.substr(close + 1);
}

std::unique_ptr<HttpClient> MakeCurlClient(ConnectionCache* connections) {
  return std::make_unique<CurlClient>(connections);
}

}  // namespace tessary
