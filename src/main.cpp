// tessary-agent: started by the DMS web page with a command line, or without one for its settings.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "core/agent.h"
#include "platform/dde.h"
#include "platform/desktop.h"
#include "platform/headless/headless_ui.h"
#include "platform/net.h"
#include "platform/posix/ini_hive.h"
#include "platform/processes.h"

namespace {

double TimeScale(const tessary::Env& env) {
  const std::string text = env.Get("TESSARY_TIME_SCALE").value_or("1");
  char* end = nullptr;
  double scale = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || scale < 0) return 1.0;
  return scale;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessary;
  std::vector<std::string> args(argv, argv + argc);
  auto env = MakeProcessEnv();
  auto clock = MakeSystemClock(TimeScale(*env));
  auto files = MakePosixFiles();
  auto net = MakePosixNet();
  auto processes = MakePosixProcesses();
  auto desktop = MakeFreedesktop(*env);
  auto dde = MakeSocketDde(*env);
  IniHive user_hive(UserHivePath(*env));
  IniHive machine_hive(MachineHivePath(*env));
  // The graphical interface is not part of this build; every run is headless.
  if (env->Get("TESSARY_UI").value_or("") == "gui") {
    std::cerr << "tessary-agent: this build has no graphical interface; running headless" << std::endl;
  }
  HeadlessUi ui(*clock, std::cerr, env->Get("TESSARY_ANSWERS").value_or(""));
  HeadlessUi::ListenForDoneSignal();

  Ports ports{ui,       user_hive, machine_hive,        *clock, *env, *files, *net, *processes,
              *desktop, *dde,      SystemNumberFormat()};
  Agent agent(ports, std::move(args));
  return RunAgent(agent);
}
