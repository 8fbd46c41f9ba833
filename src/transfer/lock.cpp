/*
 * Sends the lock, unlock and takeover commands for the session's folder to the gateway, and turns
 * the server's answer into a return, a prompt or a process exit. Each command is one request
 * carrying the session key and strPath, which Lock and Unlock set first.
 */
#include "transfer/lock.h"

#include <vector>

#include "base/exit.h"
#include "base/paths.h"
#include "core/agent.h"
#include "gateway/requests.h"
#include "settings/messages.h"

namespace tessary {
namespace {

constexpr int kLockRetries = 4;
constexpr int kBeforeUnlockMs = 2000;
constexpr int kAfterUnlockMs = 3000;

std::string SendLockCommand(Agent& agent, const std::string& command) {
  const SessionState& s = agent.session;
  const std::vector<std::string> fields = {"sessionkey=" + s.strSessionkey, "command=" + command,
                                           "dir=" + EscapeAmpersand(s.strPath)};
  return N_GetPage(agent, GateUrl(agent), fields, false);
}

bool IsEditCommand(const std::string& command) {
  return command == "edit" || command == "edit_local";
}

}  // namespace

void Lock(Agent& agent, const std::string& path) {
  agent.session.strPath = path;
  SetStatus(agent, "Reserveren...", "Locking...");
  std::string reply = SendLockCommand(agent, "tessary_try_to_lock");
  // Up to 4 retries, each one waiting 2 s, sending an unlock and waiting 3 s more, which gives
  // about 20 s of waiting before the program gives up.
  for (int retry = 1; retry <= kLockRetries && reply.empty(); ++retry) {
    // A lock left behind by an earlier, broken run of this user may be what keeps the server silent.
    Delay(agent, kBeforeUnlockMs);
    SendLockCommand(agent, "tessary_unlock");
    Delay(agent, kAfterUnlockMs);
    agent.log.LogDebug("Lock retry " + std::to_string(retry));
    reply = SendLockCommand(agent, "tessary_try_to_lock");
  }
  if (reply.empty()) GiveUp(agent, NumberedMessage(agent.lang, 4));
  // Only the exact reply "ok" grants the lock. Any other text is the server's refusal.
  if (reply == "ok") return;

  agent.log.LogLine("Lock refused: " + reply);
  if (reply.find("FATAL ERROR") != std::string::npos) {
    agent.ui().MessageBox(reply + agent.lang.LangText(" Kan geen lock krijgen.", " Could not obtain lock"));
    throw ProcessExit{kExitFatal};
  }
  const std::string disallow = agent.settings.ReadSetting("disallow_takeover_lock");
  // An empty setting or "no" allows a takeover. Any other value shows the refusal and exits.
  if (!disallow.empty() && disallow != "no") {
    agent.ui().MessageBox(reply);
    throw ProcessExit{kExitFatal};
  }
  if (!agent.ui().Confirm(
          reply + agent.lang.LangText(" Wilt u het toch wijzigen?", " Do you want to change it anyway?"))) {
    throw ProcessExit{kExitOk};  // the user chose not to edit: not a failure
  }
  // The takeover reply is not read, so Lock returns as if the folder were reserved.
  SendLockCommand(agent, "tessary_force_lock");
}

void Unlock(Agent& agent, const std::string& path) {
  agent.session.strPath = path;
  SetStatus(agent, "Vrijgeven...", "Unlocking...");
  SendLockCommand(agent, "tessary_unlock");
}

void UnlockAfterFail(Agent& agent) {
  // Other commands return here without contacting the server.
  if (!IsEditCommand(agent.session.strCommand)) return;
  // A folder name the agent refused was never reserved, and the server would refuse it too.
  if (!IsSafeRelativeName(agent.session.strPath)) return;
  agent.log.LogProfile("Before UnlockAfterFail");
  Unlock(agent, agent.session.strPath);
  agent.log.LogProfile("After UnlockAfterFail");
}

}  // namespace tessary
