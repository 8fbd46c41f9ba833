#include "gateway/server_log.h"

#include "core/agent.h"
#include "gateway/requests.h"

namespace tessary {

void LogToServer(Agent& agent, const std::string& message) {
  if (agent.settings.ReadSetting("ServerSideLog") != "yes") return;
  agent.log.LogDebugExtended("GiveGUID Started");
  SessionState& s = agent.session;
  // The log server may differ from the session's server; the session's own requests (upload,
  // unlock) and its key keep going to the server that holds the reservation.
  const std::string server = s.strServer;
  const bool use_ssl = s.UseSsl;
  const std::string tls_version = s.TlsVersion;
  s.strServer = agent.settings.ReadSetting("Server");
  try {
    N_GetPage(agent, "http://" + s.strServer + "/vekto/gate.php",
              {"command=tessary_add_to_log", "message=" + message}, false);
  } catch (...) {
    s.strServer = server;
    throw;
  }
  s.strServer = server;
  s.UseSsl = use_ssl;
  s.TlsVersion = tls_version;
  agent.log.LogDebugExtended("GiveGUID Ended");
}

}  // namespace tessary
