#include "gateway/requests.h"

#include <exception>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "base/exit.h"
#include "core/agent.h"
#include "gateway/address_check.h"
#include "gateway/connection.h"
#include "gateway/progress.h"
#include "settings/messages.h"

namespace tessary {
namespace {

constexpr int kCycles = 5;
// From this build on the server answers "ok" to the commands that expect it.
constexpr int32_t kLastBuildWithoutOk = 428470;
// A site reached over TLS only, whatever the server answered before: the setting "TlsOnlySite", by
// default the one customer site that asked for it.
constexpr const char* kDefaultTlsOnlySite = "vellomarkhuisdam";
constexpr int kReplyFailureWaitMs = 5000;
constexpr int kErrorFailureWaitMs = 500;
constexpr const char* kTlsFallback[] = {"tls1_1", "tls1", "ssl3"};

enum class Kind { kPage, kPageRetry, kStream };
enum class Outcome { kSuccess, kReplyFailure, kError };

class Request {
 public:
  Request(Agent& agent, Kind kind, const std::string& url, const std::vector<std::string>& fields,
          bool expect_ok)
      : agent_(agent),
        kind_(kind),
        url_(url),
        body_(FormEncode(fields)),
        expect_ok_(expect_ok),
        prefix_(kind == Kind::kStream ? "N_GetPageStream" : "N_GetPage") {}

  // Up to five cycles; true when an attempt succeeded (its reply is in `reply()`).
  bool Run();
  std::string& reply() { return reply_; }

 private:
  Outcome Attempt(bool tls, const std::string& attempt_url, bool alternate);
  HttpReply Post(HttpClient& client, const std::string& attempt_url, bool tls);
  void LogError(const std::exception& error) {
    agent_.log.LogLine(prefix_ + " ERROR (" + std::to_string(tries_) + ") " + error.what());
  }
  void CountFailure(int wait_ms) {
    Delay(agent_, tries_ * wait_ms);
    ++agent_.session.FailureCount;
    ShowTransferTotal(agent_, 0);
  }

  Agent& agent_;
  Kind kind_;
  const std::string& url_;
  const std::string body_;
  bool expect_ok_;
  std::string prefix_;
  int tries_ = 0;
  std::string reply_;
};

bool Request::Run() {
  SessionState& s = agent_.session;
  const std::string learned = agent_.settings.ReadDomainSetting(s.strServer, "usessl");
  bool primary = learned != "no";
  // A server that has spoken TLS is never asked over plain HTTP again, whoever answers there now.
  bool alternate = !primary || learned == "yes";
  std::string tls_only_site = agent_.settings.ReadSetting("TlsOnlySite");
  if (tls_only_site.empty()) tls_only_site = kDefaultTlsOnlySite;
  if (AsciiLower(url_).find(AsciiLower(tls_only_site)) != std::string::npos) primary = alternate = true;
  s.UseSsl = alternate;
  const std::string alternate_url = FixUrl(agent_, url_);
  s.UseSsl = primary;
  const std::string primary_url = FixUrl(agent_, url_);

  while (tries_ < kCycles) {
    const Outcome first = Attempt(primary, primary_url, false);
    if (first == Outcome::kSuccess) return true;
    if (first == Outcome::kReplyFailure) continue;  // the next cycle starts with the primary again
    const Outcome second = Attempt(alternate, alternate_url, true);
    if (second == Outcome::kSuccess) return true;
    if (second == Outcome::kError) {
      ++tries_;
      agent_.log.LogLine(prefix_ + " RETRY (" + std::to_string(tries_) + ") " + url_);
      CountFailure(kErrorFailureWaitMs);
    }
  }
  return false;
}

HttpReply Request::Post(HttpClient& client, const std::string& attempt_url, bool tls) {
  HttpRequest request;
  request.method = HttpMethod::kPost;
  request.url = attempt_url;
  request.body = body_;
  if (!tls) return client.Perform(request);
  try {
    return client.Perform(request);
  } catch (const HttpError& error) {
    // The server answered with an error status: TLS at this version works, so it stays. A server
    // that could not be verified is no better at another version.
    if (error.status() > 0 || error.untrusted()) throw;
    LogError(error);
  }
  // Older servers may speak only older TLS versions: step down, and stay at the version that works.
  const size_t steps = std::size(kTlsFallback);
  for (size_t i = 0; i < steps; ++i) {
    agent_.session.TlsVersion = kTlsFallback[i];
    HTTPConnectExtended(agent_, client, kTlsFallback[i]);
    try {
      return client.Perform(request);
    } catch (const HttpError& error) {
      if (error.status() > 0 || error.untrusted()) throw;
      if (i + 1 < steps) {
        LogError(error);
        continue;
      }
      // No version worked, so none was learned: a network failure must not leave the rest of
      // the run at a version that modern servers and this TLS library refuse.
      agent_.session.TlsVersion.clear();
      throw;
    }
  }
  throw std::logic_error("unreachable");
}

Outcome Request::Attempt(bool tls, const std::string& attempt_url, bool alternate) {
  SessionState& s = agent_.session;
  Log& log = agent_.log;
  s.UseSsl = tls;
  HttpReply reply;
  // A failed transfer or a set-up that could not convert a setting (a proxy port) fails the attempt;
  // any other error is no network trouble and stops the session as it is.
  try {
    std::unique_ptr<HttpClient> client = agent_.gateway.NewClient();
    if (s.TlsVersion.empty()) s.TlsVersion = "tls1_2";
    HTTPConnectExtended(agent_, *client, s.TlsVersion);
    log.LogLine(prefix_ + " BEFORE POST (" + std::to_string(tries_) + ") " + attempt_url);
    log.LogProfile("Before Post");
    reply = Post(*client, attempt_url, tls);
  } catch (const HttpError& error) {
    LogError(error);
    // Final for this request: no other version, no plain HTTP, nothing learned about the server.
    if (error.untrusted()) GiveUp(agent_, UntrustedServerMessage(agent_.lang, s.strServer, error.what()));
    return Outcome::kError;
  } catch (const ConversionError& error) {
    LogError(error);
    return Outcome::kError;
  }
  log.LogProfile("After Post");
  log.LogLine(prefix_ + " AFTER POST (" + std::to_string(tries_) + ") " + attempt_url);

  const bool needs_ok = kind_ != Kind::kStream && s.ServerBuild > kLastBuildWithoutOk && expect_ok_;
  if (reply.status != 200 || (needs_ok && reply.body != "ok")) {
    ++tries_;
    const std::string status = std::to_string(reply.status);
    const std::string counted = " (" + std::to_string(tries_) + ") " + attempt_url;
    if (kind_ == Kind::kStream) {
      log.LogLine(prefix_ + " FAILED (" + status + ")" + counted);
    } else {
      log.LogLine(prefix_ + " FAILED (" + status + ")" + (alternate ? " " : "") + reply.body + counted);
    }
    CountFailure(kReplyFailureWaitMs);
    return Outcome::kReplyFailure;
  }

  // Remember the transport that worked for this server.
  const std::string stored = agent_.settings.ReadDomainSetting(s.strServer, "usessl");
  if (tls && stored != "yes") agent_.settings.WriteDomainSetting(s.strServer, "usessl", "yes");
  if (!tls && stored != "no") agent_.settings.WriteDomainSetting(s.strServer, "usessl", "no");
  reply_ = std::move(reply.body);
  return Outcome::kSuccess;
}

std::string Run(Agent& agent, Kind kind, const std::string& url, const std::vector<std::string>& fields,
                bool expect_ok) {
  const std::string name = kind == Kind::kPage        ? "N_GetPage"
                           : kind == Kind::kPageRetry ? "N_GetPageRetry"
                                                      : "N_GetPageStream";
  agent.log.LogProfile("Begin " + name);
  agent.log.LogLine((kind == Kind::kStream ? "N_GetPageStream " : "N_GetPage ") + url);
  Request request(agent, kind, url, fields, expect_ok);
  std::string reply;
  if (request.Run()) {
    reply = std::move(request.reply());
  } else if (kind == Kind::kPage && agent.settings.ReadSetting("RetryAfterCompare") == "yes") {
    reply = N_GetPageRetry(agent, url, fields, expect_ok);
  } else {
    GiveUp(agent, NumberedMessage(agent.lang, agent.session.UploadStarted ? 13 : 2));
  }
  agent.log.LogProfile("End " + name);
  return reply;
}

// Where the scheme and host of a URL end: the path, query or fragment that follows is left alone.
size_t AuthorityEnd(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", from);
  return end == std::string::npos ? url.size() : end;
}

}  // namespace

std::string N_GetPage(Agent& agent, const std::string& url, const std::vector<std::string>& fields,
                      bool expect_ok) {
  return Run(agent, Kind::kPage, url, fields, expect_ok);
}

std::string N_GetPageRetry(Agent& agent, const std::string& url, const std::vector<std::string>& fields,
                           bool expect_ok) {
  return Run(agent, Kind::kPageRetry, url, fields, expect_ok);
}

std::string N_GetPageStream(Agent& agent, const std::string& url, const std::vector<std::string>& fields,
                            bool expect_ok) {
  return Run(agent, Kind::kStream, url, fields, expect_ok);
}

std::string FixUrl(Agent& agent, const std::string& url) {
  // Only the scheme and host change: a query may carry names that must reach the server unchanged.
  const size_t end = AuthorityEnd(url);
  std::string head = url.substr(0, end);
  const std::string rest = url.substr(end);
  if (agent.session.UseSsl) head = ReplaceAll(head, "http:", "https:");
  const std::string& server = agent.session.strServer;
  if (!agent.session.HostIsIPv4 && !server.empty() && server.front() != '[') {
    const std::string host = HostWithoutPort(server);
    const std::string bracketed = "[" + host + "]" + server.substr(host.size());
    head = ReplaceAll(head, server, bracketed);
  }
  return head + rest;
}

std::string GateUrl(Agent& agent) {
  return "http://" + agent.session.strServer + "/vekto/gate.php";
}

std::string FormEncode(const std::vector<std::string>& fields) {
  std::string body;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) body += '&';
    const std::string& line = fields[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      body += FormEncodeText(line);
    } else {
      body += FormEncodeText(line.substr(0, eq)) + "=" + FormEncodeText(line.substr(eq + 1));
    }
  }
  return body;
}

}  // namespace tessary
