// tessary-transfer: runs one document transfer of the agent from the command line, with the agent's
// own settings, logs, working folder and headless dialogs. For tests (a run that can be killed midway),
// benchmarks and administrators who want to see one operation on its own.
//
//   tessary-transfer [--compress false] [--command edit] [--time] <server> <session key> <server build>
//                    <operation> <arguments>
//
//   list <path> [<file>]                   lists the folder (or one file): "name<TAB>digest" lines
//   get <path> <file>                      lists the file and downloads it (no check file)
//   put <path> <file>                      uploads the file, lists it and verifies it
//   download|upload|localupload <path> <file> <include subfolders>
//   checkcheck <path> <file>               prints "download" or "keep"
//   lock <path> | unlock <path>
//
// Exit status as the agent's: 0 done, 1 a fatal end (a message was shown), 2 a stopped session or bad
// usage. With --time the operation's own transfer time (for "get" and "put" without the listing and
// verification around it), the whole operation's and the program's peak memory go to stdout as
// "seconds=<s> total_seconds=<s> maxrss_kib=<KiB>".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/exit.h"
#include "core/agent.h"
#include "gateway/address_check.h"
#include "platform/dde.h"
#include "platform/desktop.h"
#include "platform/headless/headless_ui.h"
#include "platform/keyring.h"
#include "platform/net.h"
#include "platform/posix/ini_hive.h"
#include "platform/processes.h"
#include "transfer/download.h"
#include "transfer/folder_transfer.h"
#include "transfer/listing.h"
#include "transfer/lock.h"
#include "transfer/upload.h"
#include "transfer/verification.h"

namespace {

using namespace tessary;

int Usage() {
  std::cerr << "usage: tessary-transfer [--compress false] [--command edit] [--time] <server> <session key>\n"
               "       <server build> list|get|put|download|upload|localupload|checkcheck|lock|unlock ...\n";
  return kExitSessionError;
}

// Runs the operation; false when its arguments do not fit. `start` is set once the operation's own
// transfer begins (after the listing that "get" and "put" need first).
bool Operate(Agent& agent, const std::string& operation, const std::vector<std::string>& a,
             std::chrono::steady_clock::time_point& start) {
  SessionState& s = agent.session;
  auto document = [&](size_t count) {
    if (a.size() != count) return false;
    s.strPath = a[0];
    s.strFilename = a.size() > 1 ? a[1] : "";
    return true;
  };
  if (operation == "list" && (a.size() == 1 || a.size() == 2)) {
    document(a.size());
    RemoteDir(agent, a.size() == 2);
    const RemoteFileTable& table = agent.remote_files;
    for (int i = 0; i < table.RemoteCount(); ++i) {
      std::cout << table.RemoteNames()[i] << '\t' << table.RemoteDigests()[i] << '\n';
    }
  } else if (operation == "get" && document(2)) {
    RemoteDir(agent, true);
    start = std::chrono::steady_clock::now();
    Download(agent, s.strPath + s.strFilename);
  } else if (operation == "put" && document(2)) {
    RemoteDir(agent, true);
    start = std::chrono::steady_clock::now();
    Upload(agent, s.strPath + s.strFilename);
    std::chrono::steady_clock::time_point uploaded = std::chrono::steady_clock::now();
    RemoteDir(agent, true);
    CompareWithRetry(agent, s.strPath + s.strFilename);
    // The verification is the server's digest and ours; only the upload itself is timed.
    start += std::chrono::steady_clock::now() - uploaded;
  } else if (operation == "download" && a.size() == 3) {
    ExecuteDownload(agent, a[0], a[1], a[2]);
  } else if (operation == "upload" && a.size() == 3) {
    ExecuteUpload(agent, a[0], a[1], a[2]);
  } else if (operation == "localupload" && a.size() == 3) {
    ExecuteLocalUpload(agent, s.strServer, a[0], a[1], a[2]);
  } else if (operation == "checkcheck" && document(2)) {
    std::cout << (CheckCheck(agent, s.strPath + s.strFilename) ? "download" : "keep") << '\n';
  } else if (operation == "lock" && a.size() == 1) {
    Lock(agent, a[0]);
  } else if (operation == "unlock" && a.size() == 1) {
    Unlock(agent, a[0]);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string compress, command;
  bool timed = false;
  while (!args.empty() && args.front().rfind("--", 0) == 0) {
    const std::string option = args.front();
    args.erase(args.begin());
    if (option == "--time") {
      timed = true;
    } else if ((option == "--compress" || option == "--command") && !args.empty()) {
      (option == "--compress" ? compress : command) = args.front();
      args.erase(args.begin());
    } else {
      return Usage();
    }
  }
  if (args.size() < 4) return Usage();

  auto env = MakeProcessEnv();
  auto clock = MakeSystemClock(*env);
  auto files = MakePosixFiles();
  auto net = MakePosixNet();
  auto processes = MakePosixProcesses();
  const std::string user_hive_path = UserHivePath(*env);
  IniHive user_hive(user_hive_path);
  IniHive machine_hive(MachineHivePath(*env));
  // The agent's secret settings (a proxy password) where the agent keeps them.
  auto keyring = MakeDesktopKeyring(*env, user_hive_path);
  HeadlessUi ui(*clock, std::cerr, env->Get("TESSARY_ANSWERS").value_or(""));
  auto desktop = MakeFreedesktop(*env);
  auto dde = MakeSocketDde(*env);
  Ports ports{ui,       user_hive, machine_hive,         *clock,       *env, *files, *net, *processes,
              *desktop, *dde,      SystemNumberFormat(), keyring.get()};
  Agent agent(ports, {argv[0]});

  SessionState& s = agent.session;
  s.strServer = args[0];
  s.strSessionkey = args[1];
  agent.log.AddSecret(s.strSessionkey);
  s.ServerBuild = std::atoi(args[2].c_str());
  s.strCompress = compress;
  s.strCommand = command;
  const std::string operation = args[3];
  const std::vector<std::string> arguments(args.begin() + 4, args.end());
  try {
    s.HostIsIPv4 = checkIPv4(agent);
    const auto begin = std::chrono::steady_clock::now();
    auto start = begin;
    if (!Operate(agent, operation, arguments, start)) return Usage();
    const auto end = std::chrono::steady_clock::now();
    if (timed) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("seconds=%.6f total_seconds=%.6f maxrss_kib=%ld\n",
                  std::chrono::duration<double>(end - start).count(),
                  std::chrono::duration<double>(end - begin).count(), usage.ru_maxrss);
    }
  } catch (const ProcessExit& exit) {
    return exit.code;
  } catch (const std::exception& error) {
    agent.log.LogLine("Error: " + std::string(error.what()));
    ui.ErrorBox(kApplicationTitle, agent.log.Mask(error.what()));
    return kExitSessionError;
  }
  return kExitOk;
}
