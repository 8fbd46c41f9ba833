// Parses and runs command scripts of growing size with the agent's own parser and interpreter, and,
// for comparison, with the algorithm as first written (the rest of the text copied after every field,
// every lookup a scan of the whole table). Each script has as many steps as half its pairs (at most
// 10,000), each with an unknown command word, so that only the parser, the lookups and the step
// loop are measured:
//   tessary-scripts-bench [pairs...]        default: 2000 5000 10000 15000 20000
//   pairs=<n> bytes=<b> seconds=<median of 11> [first_written_seconds=<s>]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/agent.h"
#include "platform/headless/headless_ui.h"
#include "platform/posix/ini_hive.h"
#include "scripts/first_written_parse.h"
#include "scripts/interpreter.h"
#include "scripts/script_source.h"

namespace {

using Stopwatch = std::chrono::steady_clock;

std::string MakeScript(int pairs) {
  std::string text = "*";
  const int steps = std::min(pairs / 2, tessary::kLastScriptStep);
  for (int n = 1; n <= steps; ++n) {
    text +=
        std::to_string(n) + "_command*noop*" + std::to_string(n) + "_message*step " + std::to_string(n) + "*";
  }
  for (int i = 2 * steps; i < pairs; ++i) text += "pad" + std::to_string(i) + "*value*";
  return text;
}

// The parse and the step loop as first written: quadratic in the size of the script.
double FirstWritten(const std::string& script) {
  const auto start = Stopwatch::now();
  int passes = 0;
  const auto table = tessary::testing::FirstWrittenParse(script, passes);
  size_t found = 0;
  for (int n = 1; n <= tessary::kLastScriptStep; ++n) {
    const std::string name = std::to_string(n) + "_command";
    std::string word;
    for (const auto& [k, v] : table) {
      if (k == name) word = v;
    }
    found += !word.empty();
  }
  const std::chrono::duration<double> took = Stopwatch::now() - start;
  return found > 0 ? took.count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessary;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 5000, 10000, 15000, 20000};
  const bool first_written = std::getenv("TESSARY_BENCH_FIRST_WRITTEN") != nullptr;

  // No settings (hives that do not exist read as empty), so no log is written.
  MapEnv env;
  auto clock = MakeSystemClock(1.0);
  auto files = MakePosixFiles();
  IniHive user_hive("/nonexistent/tessary-bench/user.ini");
  IniHive machine_hive("/nonexistent/tessary-bench/machine.ini");
  std::ostringstream screen;
  HeadlessUi ui(*clock, screen, "");
  auto net = MakePosixNet();
  auto processes = MakePosixProcesses();
  auto desktop = MakeFreedesktop(env);
  auto dde = MakeSocketDde(env);
  Ports ports{ui, user_hive, machine_hive, *clock, env, *files, *net, *processes, *desktop, *dde};
  Agent agent(ports, {argv[0]});

  for (const int pairs : sizes) {
    const std::string script = MakeScript(pairs);
    std::vector<double> runs;
    for (int run = 0; run < 11; ++run) {
      const auto start = Stopwatch::now();
      ParseScript(agent, script);
      ExecuteAdvanced(agent);
      runs.push_back(std::chrono::duration<double>(Stopwatch::now() - start).count());
      if (agent.script.Count() != static_cast<size_t>(pairs)) {
        std::cerr << "parsed " << agent.script.Count() << " pairs of " << pairs << "\n";
        return 1;
      }
    }
    std::sort(runs.begin(), runs.end());
    std::printf("pairs=%d bytes=%zu seconds=%.4f", pairs, script.size(), runs[5]);
    if (first_written) std::printf(" first_written_seconds=%.4f", FirstWritten(script));
    std::printf("\n");
  }
  return 0;
}
