#include "app/self_update.h"

#include <cmath>
#include <vector>

#include "app/handover.h"
#include "apps/process_launch.h"
#include "base/exit.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "files/working_folder.h"
#include "gateway/requests.h"

namespace tessary {
namespace {

// The server build number the new program is started with: its oldest protocol forms.
constexpr const char* kUpgradedBuild = "123";

void Refuse(Agent& agent, const std::string& dutch, const std::string& english) {
  agent.log.LogDebug("New version refused: " + english);
  agent.ui().MessageBox(agent.lang.LangText(
      "De nieuwe versie van de agent is geweigerd: " + dutch + ". Deze versie gaat verder.",
      "The new version of the agent was refused: " + english + ". This version carries on."));
}

// Parameter 1, the build number 123, then parameters 3 to 20, taken from the captured slots so that
// the single-parameter form of a browser link reaches the new program piece by piece.
std::vector<std::string> UpgradedParameters(const SessionState& s) {
  size_t last = kSlotCount - 1;
  while (last > 3 && s.slots[last].empty()) --last;
  std::vector<std::string> parameters = {s.slots[1], kUpgradedBuild};
  for (size_t i = 3; i <= last; ++i) parameters.push_back(s.slots[i]);
  return parameters;
}

}  // namespace

std::string TimeOfDayDigits(int hour, int minute, int second, int millisecond, char decimal_separator) {
  const double fraction = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86'400'000.0;
  const auto scaled = static_cast<int64_t>(std::llround(fraction * 1e8));
  // "#.########": no leading zero, eight decimals at most, trailing zeros dropped.
  std::string text;
  if (scaled >= 100'000'000) {
    text = "1";
  } else if (scaled > 0) {
    std::string decimals = std::to_string(scaled);
    decimals.insert(0, 8 - decimals.size(), '0');
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text = decimal_separator + decimals;
  }
  // Characters 5 to 9: the fourth to eighth decimals.
  return text.size() > 4 ? text.substr(4, 5) : std::string();
}

std::string AddBS(Agent& agent, std::string path) {
  agent.log.LogDebugExtended("AddBS Started");
  if (path.empty() || path.back() != '\\') path += '\\';
  agent.log.LogDebugExtended("AddBS Ended");
  return path;
}

std::string UniqueFileName(Agent& agent, const std::string& folder, std::string extension) {
  agent.log.LogDebugExtended("UniqueFileName Started");
  if (extension.empty() || extension.front() != '.') extension = "." + Trim(extension);
  const std::string where = AddBS(agent, folder);
  std::string name;
  while (true) {
    const LocalTime now = agent.clock().LocalNow();
    name = "tmp" +
           TimeOfDayDigits(now.hour, now.minute, now.second, now.millisecond, agent.number_format().decimal) +
           extension;
    if (!agent.files().Exists(ToFsPath(where + name))) break;
    Delay(agent, 1);  // the next reading of the clock
  }
  agent.log.LogDebugExtended("UniqueFileName Ended");
  return name;
}

void UpgradeAndExecute(Agent& agent) {
  Log& log = agent.log;
  SessionState& s = agent.session;
  log.LogDebugExtended("UpgradeAndExecute Started");
  // The captured slot rather than the raw parameter 4, which a browser link's single parameter
  // leaves empty.
  s.strServer = s.slots[4];
  agent.ui().SetWindowLeft(kOnScreenLeft);
  agent.ui().SetWindowVisible(true);
  SetStatus(agent, "Bijwerken...", "Upgrading...");
  log.LogDebug("Downloading new version");
  const std::string program = N_GetPage(agent, GateUrl(agent), {"command=upgrade"}, false);

  // Code that this machine will run must come from the server it claims to come from.
  if (!s.UseSsl) {
    return Refuse(agent, "niet ontvangen via een beveiligde verbinding (HTTPS)",
                  "it did not come over a secure connection (HTTPS)");
  }
  if (!agent.processes().IsNativeProgram(program)) {
    return Refuse(agent, "het is geen programma voor deze computer", "it is not a program for this computer");
  }
  const std::string folder = GetWorkingFolder(agent);
  const std::string name = UniqueFileName(agent, folder, ".exe");
  const std::string path = ToFsPath(folder + name);
  std::error_code ec;
  try {
    N_WriteFile(agent, path, program);
  } catch (const InOutError& error) {
    agent.files().Remove(path, ec);
    return Refuse(agent, "het kan niet worden opgeslagen",
                  std::string("it cannot be stored (") + error.what() + ")");
  }
  if (!agent.processes().MakePrivateProgram(path, ec)) {
    agent.files().Remove(path, ec);
    return Refuse(agent, "het kan niet als programma worden opgeslagen", "it cannot be stored as a program");
  }
  agent.settings.WriteSetting("alterexename", name);
  agent.settings.WriteSetting("alterexe", path);
  log.LogDebug("Switching to new (just downloaded) version at " + path);
  // The new program never hands over again, whatever the settings say by the time it starts.
  if (!N_Execute(agent, path, JoinArguments(UpgradedParameters(s)), false, kDontWait, "",
                 {std::string(kHandedOverVariable) + "=1"})) {
    return Refuse(agent, "het kan niet worden gestart", "it cannot be started");
  }
  log.LogDebugExtended("UpgradeAndExecute Ended");
  throw ProcessExit{kExitOk};
}

}  // namespace tessary
