#pragma once
// The envelope of every gateway command: a form POST to the gateway script, over HTTPS or HTTP as
// learned per server ("usessl"), with the TLS version fallback, up to five cycles of attempts with
// growing waits, and the fatal end when the server stays unreachable. The request functions return
// only after a successful attempt.
#include <string>
#include <vector>

#include "base/text.h"  // EscapeAmpersand, EscapeFileParam and FormEncodeText go with every request

namespace tessary {

class Agent;

// Reply of the first successful attempt as text. With `expect_ok` (and a server newer than build
// 428470) only the exact reply "ok" counts as success. After five failed cycles: a second series
// through N_GetPageRetry when "RetryAfterCompare" is "yes", otherwise the fatal end.
std::string N_GetPage(Agent& agent, const std::string& url, const std::vector<std::string>& fields,
                      bool expect_ok);
// The same without the hand-over to a second series.
std::string N_GetPageRetry(Agent& agent, const std::string& url, const std::vector<std::string>& fields,
                           bool expect_ok);
// The reply's bytes; only status 200 is tested (`expect_ok` has no effect), no second series.
std::string N_GetPageStream(Agent& agent, const std::string& url, const std::vector<std::string>& fields,
                            bool expect_ok = false);

// The URL of an attempt: "https:" when `UseSsl`, and the server's host in brackets when the server
// is reached over IPv6 ("[dms]:8080"; a port stays outside the brackets).
std::string FixUrl(Agent& agent, const std::string& url);

// "http://" + `strServer` + "/vekto/gate.php": the URL every gateway command of the session is sent to.
std::string GateUrl(Agent& agent);

// The lines "name=value", each split at its first "=" and encoded in two halves (a line without "="
// is encoded whole), joined with "&".
std::string FormEncode(const std::vector<std::string>& fields);

}  // namespace tessary
