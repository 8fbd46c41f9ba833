/*
 * Builds one Agent on the first call and hands back that same agent on every later call, so all
 * fuzz inputs share it. Its ports are function-local statics built before it, so they outlive it,
 * and the clock, screen and hives all point at nothing real.
 */
#include "fuzz_agent.h"

#include <fstream>

#include "core/agent.h"
#include "platform/headless/headless_ui.h"
#include "platform/posix/ini_hive.h"

namespace tessary {

Agent& FuzzAgent() {
  static MapEnv env;
  static auto clock = MakeSystemClock(0);
  static auto files = MakePosixFiles();
  static auto net = MakePosixNet();
  static auto processes = MakePosixProcesses();
  static IniHive user_hive("/nonexistent/tessary-fuzz/user.ini");
  static IniHive machine_hive("/nonexistent/tessary-fuzz/machine.ini");
  static auto desktop = MakeFreedesktop(env);
  static auto dde = MakeSocketDde(env);
  static std::ofstream nowhere("/dev/null");
  static HeadlessUi ui(*clock, nowhere, "");
  static Agent agent(
      Ports{ui, user_hive, machine_hive, *clock, env, *files, *net, *processes, *desktop, *dde}, {"fuzz"});
  return agent;
}

}  // namespace tessary
