// Hashes one file with the agent's N_MD5, through the real file adapter, and prints the digest, the
// time it took and the process's peak resident memory:
//   tessary-md5-bench <file>
//   <digest> seconds=<s> peak_rss_kib=<VmHWM>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/agent.h"
#include "platform/headless/headless_ui.h"
#include "platform/posix/ini_hive.h"
#include "transfer/md5.h"

namespace {

// The high-water mark of the resident set, from the kernel's own bookkeeping.
long PeakRssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessary;
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <file>\n";
    return 2;
  }
  // No settings: hives that do not exist read as empty, so no log is written.
  MapEnv env;
  auto clock = MakeSystemClock(1.0);
  auto files = MakePosixFiles();
  IniHive user_hive("/nonexistent/tessary-bench/user.ini");
  IniHive machine_hive("/nonexistent/tessary-bench/machine.ini");
  HeadlessUi ui(*clock, std::cerr, "");
  auto net = MakePosixNet();
  auto processes = MakePosixProcesses();
  auto desktop = MakeFreedesktop(env);
  auto dde = MakeSocketDde(env);
  Ports ports{ui, user_hive, machine_hive, *clock, env, *files, *net, *processes, *desktop, *dde};
  Agent agent(ports, {argv[0]});

  const auto start = std::chrono::steady_clock::now();
  const std::string digest = N_MD5(agent, argv[1]);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%s seconds=%.3f peak_rss_kib=%ld\n", digest.c_str(), took.count(), PeakRssKib());
  return 0;
}
