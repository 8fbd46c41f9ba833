#include "app/session_driver.h"

#include "app/agent.h"
#include "app/command_line.h"
#include "app/exit.h"

namespace tessary {
namespace {

// Commands whose slot 5 is the user's session key.
bool CarriesSessionKey(const std::string& command) {
  return command == "edit" || command == "view" || command == "edit_local" || command == "view_local" ||
         command == "advanced";
}

}  // namespace

void DoItAll(Agent& agent) {
  Log& log = agent.log;
  log.LogDebugExtended("DoItAll Started");
  for (const char* name : {"DebugExtended", "IPBasedHosting", "QuotedDownloadPath", "RetryAfterCompare",
                           "ServerSideLog", "TooSmallVerificationExtensions"}) {
    const std::string value = agent.settings.ReadSetting(name);
    if (!value.empty()) log.LogDebug(std::string(name) + ": " + value);
  }

  // Capture before logging the parameters, so that their lines already show the key masked.
  std::exception_ptr capture_error;
  ParameterSlots& slots = agent.session.slots;
  try {
    CaptureSlots(agent.args(), slots);
  } catch (const SessionError&) {
    capture_error = std::current_exception();
  }
  if (CarriesSessionKey(slots[3])) log.AddSecret(slots[5]);
  for (size_t i = 0; i < agent.args().size(); ++i) {
    log.LogLine("Parameter " + std::to_string(i) + " = " + agent.args()[i]);
  }
  if (capture_error) std::rethrow_exception(capture_error);

  // The rest of the run is not here yet: the session ends normally after the capture.
  agent.ui().Quit(0);
}

}  // namespace tessary
