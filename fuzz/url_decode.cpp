// The percent-escaped names of the command line. Only a SessionError (a cut-off escape) may come out.
#include "app/url_decode.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "base/exit.h"
#include "core/agent.h"
#include "platform/headless/headless_ui.h"
#include "platform/posix/ini_hive.h"

namespace {

// An agent without settings (hives that do not exist read as empty), so nothing is logged.
tessary::Agent& TheAgent() {
  using namespace tessary;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::string decoded = UrlDecode(TheAgent(), text);
    // Every escape and every "+" shrinks or keeps the text; Latin-1 widening at most doubles it.
    if (decoded.size() > 2 * text.size()) __builtin_trap();
  } catch (const SessionError&) {
  }
  return 0;
}
