// A small libcurl client for the gateway tests: form posts encoded the way the agent encodes them,
// multipart posts, plain GETs, with a chosen transport and TLS version.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"  // EscapeAmpersand, EscapeFileParam: the name escapes the agent applies

namespace tessary::gateway_test {

struct Reply {
  int curl_code = 0;  // CURLcode; 0 when a reply arrived
  long status = 0;
  std::string body;
  std::string error;
  double seconds = 0;
  long long content_length = -1;  // the Content-Length header, -1 when there was none
};

struct ClientOptions {
  ClientOptions(std::string ca = "", std::string tls = "")
      : ca_file(std::move(ca)), tls_version(std::move(tls)) {}
  std::string ca_file;  // trust anchor for HTTPS
  // Pins the TLS version ("1.0", "1.1", "1.2", "1.3"; empty: library default). Versions below 1.2
  // lower OpenSSL's security level, as a client that falls back to them must.
  std::string tls_version;
  std::string source_address;  // the local address to connect from ("127.0.0.2"); empty: any
  long timeout_seconds = 60;
};

using FieldList = std::vector<std::pair<std::string, std::string>>;

// "name=value" lines, each side form-encoded (letters, digits and "*-._" stay, blank is "+").
std::string EncodeForm(const FieldList& fields);

// The URL encoding of the streamed download's query values.
std::string EncodeQueryValue(std::string_view text);

Reply PostForm(const std::string& url, const FieldList& fields, const ClientOptions& options = {});
Reply PostBody(const std::string& url, const std::string& body, const std::string& content_type,
               const ClientOptions& options = {});
Reply Get(const std::string& url, const ClientOptions& options = {});

struct Part {
  Part(std::string n, std::string d, std::string f = "", std::string t = "")
      : name(std::move(n)), data(std::move(d)), filename(std::move(f)), content_type(std::move(t)) {}
  std::string name;
  std::string data;
  std::string filename;      // non-empty: a file part
  std::string content_type;  // optional
};
Reply PostMultipart(const std::string& url, const std::vector<Part>& parts,
                    const ClientOptions& options = {});

// Test data: `n` bytes from a seeded generator (incompressible, the same on every run), and Base64 in
// lines of 76 characters separated by CR LF, as the agent's puts carry it.
std::string RandomBytes(size_t n, unsigned seed);
std::string Base64Lines(std::string_view bytes);

}  // namespace tessary::gateway_test
