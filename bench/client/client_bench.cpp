// Fetches one block with the agent's N_GetPageStream, through the real agent code (settings store,
// headless window, libcurl), and prints how long each request took:
//   tessary-client-bench [--md5] <server host:port> <session key> <wire name> <size> [rounds]
//   tessary-client-bench --body <session key> <wire name> <size>     prints the form body it sends
// Output: one line per round, "round=<n> bytes=<count> seconds=<s>", with --md5 followed by
// " md5=<digest of the reply>" (computed after the timing, for checking the bytes).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/exit.h"
#include "core/agent.h"
#include "gateway/requests.h"
#include "platform/headless/headless_ui.h"
#include "transfer/md5.h"

namespace {

// Settings in memory: the benchmark measures requests, not the settings files.
class MemoryHive : public tessary::Hive {
 public:
  std::optional<std::string> Read(std::string_view key, std::string_view name) override {
    auto it = values_.find(std::string(key) + '\n' + std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  bool Write(std::string_view key, std::string_view name, std::string_view value) override {
    values_[std::string(key) + '\n' + std::string(name)] = std::string(value);
    return true;
  }

 private:
  std::map<std::string, std::string> values_;
};

std::vector<std::string> Fields(const std::string& key, const std::string& name, const std::string& size) {
  using namespace tessary;
  return {"sessionkey=" + key,
          "command=tessary_get_blockcontent",
          "file=" + EscapeAmpersand(name),
          "file2=" + EscapeFileParam(name),
          "size=" + size,
          "offset=0"};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessary;
  if (argc == 5 && std::string(argv[1]) == "--body") {
    std::cout << FormEncode(Fields(argv[2], argv[3], argv[4])) << '\n';
    return 0;
  }
  const bool md5 = argc > 1 && std::string(argv[1]) == "--md5";
  if (md5) {
    --argc;
    ++argv;
  }
  if (argc < 5) {
    std::cerr << "usage: tessary-client-bench <server> <session key> <wire name> <size> [rounds]\n";
    return 2;
  }
  const std::string server = argv[1];
  const std::vector<std::string> fields = Fields(argv[2], argv[3], argv[4]);
  const size_t expected = std::stoul(argv[4]);
  const int rounds = argc > 5 ? std::stoi(argv[5]) : 1;

  auto env = MakeProcessEnv();
  auto clock = MakeSystemClock(1.0);
  auto files = MakePosixFiles();
  // Plain HTTP already known for this server, no proxy, no logs.
  MemoryHive user_hive;
  MemoryHive machine_hive;
  user_hive.Write(kSettingsKey, "AutoDetect", "no");
  user_hive.Write(kDomainsKey + server, "usessl", "no");
  // The window's labels are written as the real agent writes them, to nowhere.
  std::ofstream sink("/dev/null");
  HeadlessUi ui(*clock, sink, "");
  ui.SetProgressBarVisible(true);
  auto net = MakePosixNet();
  auto processes = MakePosixProcesses();
  auto desktop = MakeFreedesktop(*env);
  auto dde = MakeSocketDde(*env);
  Ports ports{ui,       user_hive, machine_hive,        *clock, *env, *files, *net, *processes,
              *desktop, *dde,      SystemNumberFormat()};
  Agent agent(ports, {argv[0]});
  agent.session.strServer = server;
  agent.session.ServerBuild = 428600;
  agent.session.ProgressPhase = 2;

  int status = 0;
  // libcurl and OpenSSL are set up once per process, before any request; curl's own request time
  // leaves that out as well.
  agent.gateway.NewClient();
  try {
    const std::string url = "http://" + server + "/vekto/gate.php";
    for (int round = 1; round <= rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      const std::string bytes = N_GetPageStream(agent, url, fields);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      std::printf("round=%d bytes=%zu seconds=%.6f", round, bytes.size(), took.count());
      if (md5) std::printf(" md5=%s", MD5Print(MD5String(bytes)).c_str());
      std::printf("\n");
      if (bytes.size() != expected) status = 1;
    }
  } catch (const ProcessExit& exit) {
    std::cerr << "the request failed for good\n";
    status = exit.code;
  }
  return status;
}
