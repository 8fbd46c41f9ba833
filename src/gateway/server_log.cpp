#include "gateway/server_log.h"

#include "core/agent.h"
#include "gateway/requests.h"

namespace tessary {

void LogToServer(Agent& agent, const std::string& message) {
  if (agent.settings.ReadSetting("ServerSideLog") != "yes") return;
  agent.log.LogDebugExtended("GiveGUID Started");
  // The configured server collects these lines, and the rest of the session follows it there:
  // a site that turns the server-side log on names its own DMS server in `Server`.
  agent.session.strServer = agent.settings.ReadSetting("Server");
  N_GetPage(agent, "http://" + agent.session.strServer + "/vekto/gate.php",
            {"command=tessary_add_to_log", "message=" + message}, false);
  agent.log.LogDebugExtended("GiveGUID Ended");
}

}  // namespace tessary
