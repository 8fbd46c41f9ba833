/*
 * Builds one libcurl easy handle per request and collects status, body, total time, Content-Length
 * and any error text into a Reply. Each request function creates an Easy holder and runs Configure
 * for the shared options: URL, timeout, source address, CA file and TLS version. It then adds its
 * own body options and ends with Perform. The holder frees the handle, header list and MIME tree
 * when the function returns. The file also makes seeded test bytes and Base64 text broken into
 * 76-column lines.
 */
#include "curl_client.h"

#include <curl/curl.h>

#include <memory>
#include <random>
#include <stdexcept>

#include "codec.h"

namespace tessary::gateway_test {
namespace {

// libcurl's global set-up is not thread-safe; do it before any test runs.
const bool kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

// libcurl write callback that appends each chunk to the std::string given as WRITEDATA. It returns
// the full byte count because any other value makes libcurl abort the transfer with a write error.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Owns the per-request libcurl objects. headers and mime stay null unless a request sets them, and
// libcurl's free calls accept null.
struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  ~Easy() {
    curl_slist_free_all(headers);
    curl_mime_free(mime);
    curl_easy_cleanup(h);
  }
};

// error must point to CURL_ERROR_SIZE bytes that outlive the transfer, because libcurl writes its
// message there during perform. reply.body likewise receives the response body through Collect.
void Configure(Easy& e, const std::string& url, const ClientOptions& options, Reply& reply, char* error) {
  curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT, options.timeout_seconds);
  if (!options.source_address.empty()) {
    // The "host!" prefix makes libcurl treat the value as a local address to bind, not as an
    // interface name.
    curl_easy_setopt(e.h, CURLOPT_INTERFACE, ("host!" + options.source_address).c_str());
  }
  // Keeps libcurl from using signals to enforce the timeout, which matters in a multithreaded test
  // binary.
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy string disables any proxy taken from the environment, so requests go straight
  // to the target.
  curl_easy_setopt(e.h, CURLOPT_PROXY, "");
  if (!options.ca_file.empty()) curl_easy_setopt(e.h, CURLOPT_CAINFO, options.ca_file.c_str());
  const auto& v = options.tls_version;
  // Sets the minimum and maximum to the same version, so the handshake can use only that one; for
  // example "1.1" yields TLSv1_1 | MAX_TLSv1_1. Any other string, including empty, keeps libcurl's
  // default range.
  long pinned = v == "1.0"   ? long{CURL_SSLVERSION_TLSv1_0} | long{CURL_SSLVERSION_MAX_TLSv1_0}
                : v == "1.1" ? long{CURL_SSLVERSION_TLSv1_1} | long{CURL_SSLVERSION_MAX_TLSv1_1}
                : v == "1.2" ? long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2}
                : v == "1.3" ? long{CURL_SSLVERSION_TLSv1_3} | long{CURL_SSLVERSION_MAX_TLSv1_3}
                             : long{CURL_SSLVERSION_DEFAULT};
  curl_easy_setopt(e.h, CURLOPT_SSLVERSION, pinned);
  // Security level 0 is set only for the two old pinned versions; 1.2, 1.3 and the default keep
  // the library's cipher list.
  if (v == "1.0" || v == "1.1") curl_easy_setopt(e.h, CURLOPT_SSL_CIPHER_LIST, "DEFAULT@SECLEVEL=0");
}

// Fills reply even when the transfer fails. status stays 0 when no response came, and
// content_length stays -1 when no length was known. error takes libcurl's buffer text, or the
// generic text for the code when that buffer is empty.
Reply Perform(Easy& e, Reply& reply, const char* error) {
  CURLcode rc = curl_easy_perform(e.h);
  reply.curl_code = rc;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(e.h, CURLINFO_TOTAL_TIME, &reply.seconds);
  curl_off_t length = -1;
  curl_easy_getinfo(e.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  reply.content_length = length;
  if (rc != CURLE_OK) reply.error = error[0] ? error : curl_easy_strerror(rc);
  return reply;
}

}  // namespace

// For example {{"a","1"},{"b","2"}} gives "a=1&b=2"; an empty list gives an empty string.
std::string EncodeForm(const FieldList& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += FormEncodeText(name) + "=" + FormEncodeText(value);
  }
  return out;
}

std::string EncodeQueryValue(std::string_view text) {
  return PercentEncode(text, "!$'()*-.@_");
}

Reply PostBody(const std::string& url, const std::string& body, const std::string& content_type,
               const ClientOptions& options) {
  Easy e;
  Reply reply;
  char error[CURL_ERROR_SIZE] = {0};
  Configure(e, url, options, reply, error);
  // Without this header, libcurl would send its own form Content-Type for POSTFIELDS.
  e.headers = curl_slist_append(e.headers, ("Content-Type: " + content_type).c_str());
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  // Giving the size explicitly lets the body contain NUL bytes. POSTFIELDS does not copy, so body
  // must stay alive until Perform returns, which the caller's reference ensures.
  curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, body.data());
  return Perform(e, reply, error);
}

Reply PostForm(const std::string& url, const FieldList& fields, const ClientOptions& options) {
  return PostBody(url, EncodeForm(fields), "application/x-www-form-urlencoded", options);
}

Reply Get(const std::string& url, const ClientOptions& options) {
  Easy e;
  Reply reply;
  char error[CURL_ERROR_SIZE] = {0};
  Configure(e, url, options, reply, error);
  return Perform(e, reply, error);
}

Reply PostMultipart(const std::string& url, const std::vector<Part>& parts, const ClientOptions& options) {
  Easy e;
  Reply reply;
  char error[CURL_ERROR_SIZE] = {0};
  Configure(e, url, options, reply, error);
  // The MIME tree is kept in Easy so it is freed after the transfer. curl_mime_data copies each
  // part's bytes, and only parts with a filename go out as file uploads.
  e.mime = curl_mime_init(e.h);
  for (const auto& p : parts) {
    curl_mimepart* part = curl_mime_addpart(e.mime);
    curl_mime_name(part, p.name.c_str());
    curl_mime_data(part, p.data.data(), p.data.size());
    if (!p.filename.empty()) curl_mime_filename(part, p.filename.c_str());
    if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
  }
  curl_easy_setopt(e.h, CURLOPT_MIMEPOST, e.mime);
  return Perform(e, reply, error);
}

// The same seed and n always give the same bytes, since the standard fixes mt19937's sequence;
// only the low 8 bits of each draw are used.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::string Base64Lines(std::string_view bytes) {
  std::string text = gateway::Base64Encode(bytes);
  std::string out;
  // Puts CR LF between 76-character slices and none after the last; for example, 100 characters
  // give 76, then CR LF, then 24.
  for (size_t i = 0; i < text.size(); i += 76) {
    if (i > 0) out += "\r\n";
    out += text.substr(i, 76);
  }
  return out;
}

}  // namespace tessary::gateway_test
