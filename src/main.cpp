// tessary-agent: started by the DMS web page with a command line, or without one for its settings.
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/ui_choice.h"
#include "core/agent.h"
#include "platform/dde.h"
#include "platform/desktop.h"
#include "platform/gui.h"
#include "platform/headless/headless_ui.h"
#include "platform/keyring.h"
#include "platform/net.h"
#include "platform/posix/ini_hive.h"
#include "platform/processes.h"
#include "platform/window_titles.h"

namespace {

// Qt ends the process when it cannot reach its display (a stale DISPLAY after a remote session, a
// locked-down X server): such a run goes on headless instead. Wayland and a platform chosen by hand
// are left to Qt.
bool DisplayReachable(const tessary::Env& env) {
  if (!env.Get("QT_QPA_PLATFORM").value_or("").empty()) return true;
  if (!env.Get("WAYLAND_DISPLAY").value_or("").empty()) return true;
  return tessary::XDisplayAnswers(env.Get("DISPLAY").value_or(""));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessary;
  std::vector<std::string> args(argv, argv + argc);
  auto env = MakeProcessEnv();
  auto clock = MakeSystemClock(*env);
  auto files = MakePosixFiles();
  auto net = MakePosixNet();
  auto processes = MakePosixProcesses();
  auto desktop = MakeFreedesktop(*env);
  auto dde = MakeSocketDde(*env);
  const std::string user_hive_path = UserHivePath(*env);
  IniHive user_hive(user_hive_path);
  IniHive machine_hive(MachineHivePath(*env));
  auto keyring = MakeDesktopKeyring(*env, user_hive_path);

  // The adapter asks for the language only once the agent exists (its first box comes later).
  std::function<std::string()> language = [] { return std::string("nl"); };
  std::unique_ptr<Ui> ui;
  if (WantsGraphicalUi(*env) && !DisplayReachable(*env)) {
    std::cerr << "tessary-agent: the display " << env->Get("DISPLAY").value_or("")
              << " cannot be reached; running headless" << std::endl;
  } else if (WantsGraphicalUi(*env)) {
    ui = MakeGraphicalUi(argc, argv, [&language] { return language(); });
    if (!ui && env->Get("TESSARY_UI").value_or("") == "gui") {
      std::cerr << "tessary-agent: this build has no graphical interface; running headless" << std::endl;
    }
  }
  if (!ui) {
    ui = std::make_unique<HeadlessUi>(*clock, std::cerr, env->Get("TESSARY_ANSWERS").value_or(""));
    HeadlessUi::ListenForDoneSignal();
  }

  Ports ports{*ui,      user_hive, machine_hive,         *clock,       *env, *files, *net, *processes,
              *desktop, *dde,      SystemNumberFormat(), keyring.get()};
  Agent agent(ports, std::move(args));
  language = [&agent] { return agent.lang.Current(); };
  return RunAgent(agent);
}
