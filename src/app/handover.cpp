#include "app/handover.h"

#include "app/self_update.h"
#include "apps/process_launch.h"
#include "base/exit.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/agent.h"

namespace tessary {
namespace {

// The file-name part of the program path: the text after each separator, at most 200 characters.
std::string OwnFileName(const std::string& path) {
  std::string name = path;
  int position = 0;  // of the character, 1-based
  for (size_t at = 0; at < path.size(); at += CharacterLength(std::string_view(path).substr(at))) {
    ++position;
    if (IsSeparator(path[at])) name = ShortCopy(path, position + 1, 200);
  }
  return name;
}

}  // namespace

void HandOverToNewerProgram(Agent& agent) {
  const std::string wanted = agent.settings.ReadSetting("alterexename");
  if (wanted.empty()) return;
  const std::string own = agent.args().empty() ? std::string() : agent.args()[0];
  if (EqualsIgnoringCase(OwnFileName(own), wanted)) return;

  const std::string target = agent.settings.ReadSetting("alterexe");
  agent.log.LogDebug("Switching to new (already present) version at " + target);
  // A program file whose name does not match the setting would hand over again at its own start.
  if (agent.env().Get(kHandedOverVariable).has_value()) {
    agent.log.LogDebug("Not switching again: this program was itself started by a switch");
    return;
  }
  if (!target.empty() && agent.files().Exists(ToFsPath(target))) {
    // The raw parameters go on as they came, one argument each.
    std::vector<std::string> args;
    for (size_t i = 1; i < agent.args().size() && i <= 20; ++i) args.push_back(agent.args()[i]);
    if (N_Execute(agent, ToFsPath(target), JoinArguments(args), false, kDontWait, "",
                  {std::string(kHandedOverVariable) + "=1"})) {
      throw ProcessExit{kExitOk};
    }
    agent.log.LogDebug("Switching to " + target + " failed; continuing with this version");
    return;
  }
  UpgradeAndExecute(agent);
}

}  // namespace tessary
