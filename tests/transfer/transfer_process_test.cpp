// Runs that end abruptly: the tessary-transfer program (the agent's transfer operations with its real
// ports) killed in the middle of an upload or a download, and the next run finding what it left.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "gateway_process.h"
#include "support/agent_process.h"
#include "transfer/md5.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using gateway_testing::Fault;
using gateway_testing::GatewayOptions;
using gateway_testing::GatewayProcess;
using testing::AgentSandbox;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

GatewayOptions PlainOnly() {
  GatewayOptions options;
  options.https = false;
  return options;
}

// Polls `done` until it holds or five seconds have passed: the other process's progress is the clock.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Sessions {
  Sessions() : gateway(PlainOnly()) {
    agent.SetSetting("DebugExtended", "yes");
    gateway.PutDocument("\\k\\report.doc", "version 1 from the server");
  }
  std::vector<std::string> Args(const std::string& operation) {
    return {gateway.HttpServer(), "key-alice", "428600", operation, "\\k\\", "report.doc", "false"};
  }
  testing::AgentResult Transfer(const std::string& operation) {
    return agent.Wait(agent.Start(TESSARY_TRANSFER_BINARY, Args(operation)));
  }
  // Starts `operation` and kills the program as soon as its debug log shows `line`.
  void KillAt(const std::string& operation, const std::string& line) {
    const pid_t pid = agent.Start(TESSARY_TRANSFER_BINARY, Args(operation));
    const bool reached = WaitFor([&] { return agent.DebugLog().find(line) != std::string::npos; });
    ::kill(pid, SIGKILL);
    const auto result = agent.Wait(pid);
    ASSERT_TRUE(reached) << agent.DebugLog();
    ASSERT_EQ(result.exit_code, 128 + SIGKILL);
  }
  std::string Copy() { return agent.WorkingFolder() + "k/report.doc"; }

  GatewayProcess gateway;
  AgentSandbox agent;
};

TEST(KilledRuns, AnUploadKilledMidwayLeavesTheEditsForTheNextRun) {
  Sessions run;
  auto first = run.Transfer("download");
  ASSERT_EQ(first.exit_code, 0) << first.output;
  ASSERT_EQ(ReadFileBytes(run.Copy()), "version 1 from the server");
  const std::string check = ReadFileBytes(run.Copy() + "_check");

  WriteFileBytes(run.Copy(), "version 1, edited by the user");
  run.gateway.InjectFault(Fault::Delay("tessary_upload", 2000));
  run.KillAt("upload", "Debug: Uploading \\k\\report.doc");

  // The next run finds the unsent edits and uses them instead of downloading over them.
  run.agent.SetEnv("TESSARY_ANSWERS", "ok");
  run.gateway.ClearJournal();
  auto next = run.Transfer("download");
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_NE(next.output.find("[message] Local file has NOT been uploaded, local file will be used."),
            std::string::npos)
      << next.output;
  EXPECT_EQ(ReadFileBytes(run.Copy()), "version 1, edited by the user");
  EXPECT_EQ(ReadFileBytes(run.Copy() + "_check"), check);
  EXPECT_TRUE(run.gateway.Journal().empty());

  // Sending them again from there reaches the server and is verified.
  auto send = run.Transfer("upload");
  EXPECT_EQ(send.exit_code, 0) << send.output;
  EXPECT_EQ(run.gateway.ReadDocument("\\k\\report.doc"), "version 1, edited by the user");
  EXPECT_EQ(ReadFileBytes(run.Copy() + "_check"), MD5Print(MD5String("version 1, edited by the user")));
}

TEST(KilledRuns, ADownloadKilledMidwayLeavesThePreviousCopy) {
  Sessions run;
  ASSERT_EQ(run.Transfer("download").exit_code, 0);
  run.gateway.PutDocument("\\k\\report.doc", std::string(3'000'000, 'v'));
  run.gateway.InjectFault(Fault::Delay("tessary_get_blockcontent", 2000));
  run.KillAt("download", "Debug: B_Download url: ");
  EXPECT_EQ(ReadFileBytes(run.Copy()), "version 1 from the server");

  // The next run replaces it with the whole new version, and no part file stays behind.
  auto next = run.Transfer("download");
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(ReadFileBytes(run.Copy()), std::string(3'000'000, 'v'));
  for (const auto& entry : fs::directory_iterator(run.agent.WorkingFolder() + "k")) {
    EXPECT_EQ(entry.path().filename().string().find(".download.tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace tessary
