// The real tessary-agent binary runs command scripts: "advanced" from the reference gateway and
// "localadvanced" from a file, headless, with the fake document application as the desktop's
// default application and a stand-in for the print spooler on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "gateway_process.h"
#include "platform/clock.h"
#include "scripts/script_text.h"
#include "support/agent_process.h"
#include "transfer/md5.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using gateway_testing::GatewayOptions;
using gateway_testing::GatewayProcess;
using testing::AgentResult;
using testing::AgentSandbox;
using testing::ReadFileBytes;
using testing::ReadLines;
using testing::ScriptText;
using testing::WriteFileBytes;

const std::string kFakeApp = TESSARY_FAKE_APP;
const std::string kDocType = "application/x-tessary-doc";

GatewayOptions PlainHttp() {
  GatewayOptions options;
  options.https = false;
  options.ipv6 = false;
  return options;
}

// A sandbox whose desktop opens ".tsd" documents in the fake application, whose "lp" records what
// it was asked to print, and whose settings are initialised (a first "setsetting" would otherwise
// write the factory defaults over the test's own).
class ScriptSandbox : public AgentSandbox {
 public:
  ScriptSandbox() {
    SetSetting("init", "yes");
    SetSetting("fakeapp.exe", kFakeApp);
    const testing::TempDir& d = dir();
    WriteFileBytes(d / "data/applications/tessary-fake-office.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fake Office\nExec=" + kFakeApp +
                       " --open %f\nMimeType=" + kDocType + ";\n");
    WriteFileBytes(d / "data/mime/globs2", "50:" + kDocType + ":*.tsd\n");
    WriteFileBytes(d / "config/mimeapps.list",
                   "[Default Applications]\n" + kDocType + "=tessary-fake-office.desktop\n");
    WriteFileBytes(d / "bin/lp",
                   "#!/bin/sh\nfor a in \"$@\"; do echo \"lp:$a\" >> '" + (d / "record.txt") + "'; done\n");
    chmod((d / "bin/lp").c_str(), 0755);
    SetEnv("PATH", (d / "bin") + ":/usr/bin:/bin");
    SetEnv("XDG_DATA_DIRS", d / "share");
    SetEnv("TESSARY_FAKE_APP_PLAN", "record=" + (d / "record.txt"));
  }
  std::string Work() { return WorkingFolder(); }
  std::string Chosen() { return dir() / "chosen/"; }
  std::vector<std::string> Record() { return ReadLines(dir() / "record.txt"); }
  // The programs the agent left running write their lines a moment later; the wait goes through a
  // clock, bounded.
  bool Recorded(const std::string& line) {
    auto clock = MakeSystemClock(1.0);
    for (int i = 0; i < 500; ++i) {
      for (const auto& l : Record()) {
        if (l == line) return true;
      }
      clock->Sleep(std::chrono::milliseconds(10));
    }
    return false;
  }
};

bool Printed(const AgentResult& result, const std::string& line) {
  return result.output.find(line + "\n") != std::string::npos;
}

TEST(ServerScript, EveryLocalCommandFromTheGateway) {
  GatewayProcess gateway(PlainHttp());
  ScriptSandbox agent;
  const std::string work = agent.Work();
  const std::string chosen = agent.Chosen();
  WriteFileBytes(work + "in/report.tsd", "report");
  WriteFileBytes(work + "in/report.tsd_check", MD5Print(MD5String("report")));  // in step with the server
  WriteFileBytes(work + "in/.hidden", "hidden");
  WriteFileBytes(work + "in/sub/ro.txt", "read-only");
  chmod((work + "in/sub/ro.txt").c_str(), 0400);
  WriteFileBytes(work + "v/view.tsd", "view me");
  gateway.SetScript("key-alice", ScriptText({{"1_command", "caption"},
                                             {"1_message", "Starting"},
                                             {"2_command", "setsetting"},
                                             {"2_setting", "DeleteDelay"},
                                             {"2_value", "1"},
                                             {"3_command", "selectdirectoryorexit"},
                                             {"3_startdir", "%appdata%"},
                                             {"3_title", "Save where?"},
                                             {"4_command", "copyfile"},
                                             {"4_from", "temp::in\\report.tsd"},
                                             {"4_to", "selected::report.tsd"},
                                             {"5_command", "copydir"},
                                             {"5_from", "temp::in"},
                                             {"5_to", "selected::copy"},
                                             {"6_command", "deletedir"},
                                             {"6_dir", "temp::in"},
                                             {"7_command", "dos"},
                                             {"7line", "echo ran > temp::dos.txt"},
                                             {"8_command", "execute"},
                                             {"8_executable", "fakeapp.exe"},
                                             {"8_params", "--flag \"temp::x y.tsd\""},
                                             {"9_command", "start"},
                                             {"9_doc", "selected::copy\\report.tsd"},
                                             {"10_command", "shellexecute_hide"},
                                             {"10_doc", "selected::report.tsd"},
                                             {"10_doc", "temp::v\\view.tsd"},
                                             {"10_operation", "print"},
                                             {"11_command", "shellexecute_showmax"},
                                             {"11_doc", "temp::v\\view.tsd"},
                                             {"12_command", "view"},
                                             {"12_executable", "fakeapp.exe"},
                                             {"12_dir", "\\v\\"},
                                             {"12_file", "view.tsd"},
                                             {"13_command", "hide"},
                                             {"13_message", "Working"},
                                             {"14_command", "sleep"},
                                             {"14_ms", "20"},
                                             {"15_command", "show"},
                                             {"16_command", "ask"},
                                             {"16_message", "Go on?"},
                                             {"17_command", "showmessage"},
                                             {"17_message", "All done"}}));
  agent.SetEnv("TESSARY_ANSWERS", chosen + ",ok");
  const AgentResult result = agent.Run({"x", "428600", "advanced", gateway.HttpServer(), "key-alice"});
  ASSERT_EQ(result.exit_code, 0) << result.output;

  std::vector<gateway_testing::JournalEntry> requests;
  for (const auto& entry : gateway.Journal()) {
    if (entry.command == "advanced") requests.push_back(entry);
  }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "sessionkey=key-alice&command=advanced");

  EXPECT_TRUE(Printed(result, "[status] Analyzing..."));
  EXPECT_TRUE(Printed(result, "[status] Starting"));
  EXPECT_TRUE(Printed(result, "[select folder] Save where? (in " + agent.dir() / "data" + ")"));
  EXPECT_EQ(ReadFileBytes(chosen + "report.tsd"), "report");
  // The folder copy leaves check files and dot names behind.
  EXPECT_EQ(ReadFileBytes(chosen + "copy/sub/ro.txt"), "read-only");
  EXPECT_FALSE(fs::exists(chosen + "copy/report.tsd_check"));
  EXPECT_FALSE(fs::exists(chosen + "copy/.hidden"));
  // The removal took the read-only file and paused a second twice after each of its two folders.
  EXPECT_FALSE(fs::exists(work + "in"));
  EXPECT_NE(result.output.find("[status] Waiting (0)...\n[status] Waiting (1)...\n[status] Waiting (0)...\n"
                               "[status] Waiting (1)...\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(work + "dos.txt"), "ran\n");
  EXPECT_TRUE(agent.Recorded("arg:--flag"));
  EXPECT_TRUE(agent.Recorded("arg:" + work + "x y.tsd"));
  EXPECT_TRUE(agent.Recorded("arg:" + chosen + "copy/report.tsd"));  // start
  EXPECT_TRUE(agent.Recorded("lp:" + work + "v/view.tsd"));          // the later of two 10_doc pairs
  EXPECT_TRUE(agent.Recorded("arg:" + work + "v/view.tsd"));         // shellexecute_showmax and view
  EXPECT_TRUE(Printed(result, "[tray] Working"));
  EXPECT_TRUE(Printed(result, "[confirm] Go on?"));
  EXPECT_TRUE(Printed(result, "[message] All done"));
  EXPECT_NE(ReadFileBytes(agent.dir() / "config/tessary/registry.ini").find("DeleteDelay=1\n"),
            std::string::npos);
  const std::string log = agent.DebugLog();
  EXPECT_NE(log.find("Debug: Advanced: \r\n1_command\r\ncaption\r\n"), std::string::npos);
  EXPECT_EQ(log.find("key-alice"), std::string::npos);
}

TEST(ServerScript, RepliesWithoutAScriptAndDamagedScripts) {
  GatewayProcess gateway(PlainHttp());
  ScriptSandbox agent;
  struct Case {
    std::string reply;
    int exit_code;
    std::string printed;
  };
  const Case cases[] = {
      {"*", 1, "[error] Error: Failed to connect to server (Error #10)"},
      {"ok", 1, "[error] Error: Failed to connect to server (Error #10)"},
      {"**", 0, "[status] Analyzing..."},
      // A line break first, stray stars, a step number beyond 10,000 and an unclosed last value.
      {"\n*1_command*caption***1_message*Hi***10001_command*showmessage*2_command*showmessage*2_message", 0,
       "[status] Hi\n[message] "},
  };
  for (const Case& c : cases) {
    gateway.SetScript("key-bob", c.reply);
    const AgentResult result = agent.Run({"x", "428600", "advanced", gateway.HttpServer(), "key-bob"});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_TRUE(Printed(result, c.printed)) << result.output;
    EXPECT_EQ(result.output.find("[message] \n[message]"), std::string::npos);
  }
}

TEST(LocalScript, CopyStillWrongAfterThreeAttemptsEndsTheRun) {
  ScriptSandbox agent;
  WriteFileBytes(agent.Work() + "a.txt", "content");
  WriteFileBytes(agent.dir() / "blocked", "a file where a folder should be");
  const std::string script = agent.dir() / "copy.script";
  WriteFileBytes(script, ScriptText({{"1_command", "copyfile"},
                                     {"1_from", "temp::a.txt"},
                                     {"1_to", agent.dir() / "blocked/a.txt"},
                                     {"2_command", "caption"},
                                     {"2_message", "never"}}));
  const AgentResult result = agent.Run({"x", "428600", "localadvanced", script});
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_TRUE(Printed(
      result, "[message] Cannot copy file " + agent.Work() + "a.txt: maybe disk full or no write access."));
  EXPECT_FALSE(Printed(result, "[status] never"));
  const std::string log = agent.DebugLog();
  for (const std::string attempt : {"1", "2", "3"}) {
    EXPECT_NE(log.find("Try #" + attempt + agent.dir() / "blocked/a.txt ["), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("Try #4"), std::string::npos);
}

TEST(LocalScript, EmptyMissingAndCancelled) {
  ScriptSandbox agent;
  WriteFileBytes(agent.dir() / "empty.script", "");
  for (const std::string name : {"empty.script", "missing.script"}) {
    const AgentResult result = agent.Run({"x", "428600", "localadvanced", agent.dir() / name});
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(Printed(result, "[error] Error: Failed to connect to server (Error #11)")) << result.output;
  }
  // A cancelled folder selection ends the run at once, as the user's choice: no error.
  WriteFileBytes(agent.dir() / "select.script", ScriptText({{"1_command", "selectdirectoryorexit"},
                                                            {"1_title", "Where?"},
                                                            {"2_command", "caption"},
                                                            {"2_message", "never"}}));
  agent.SetEnv("TESSARY_ANSWERS", "cancel");
  const AgentResult cancelled = agent.Run({"x", "428600", "localadvanced", agent.dir() / "select.script"});
  EXPECT_EQ(cancelled.exit_code, 0) << cancelled.output;
  EXPECT_TRUE(Printed(cancelled, "[select folder] Where? (in .)"));
  EXPECT_FALSE(Printed(cancelled, "[status] never"));
}

TEST(LocalScript, OneMegabyteOfPairs) {
  ScriptSandbox agent;
  // 19,998 parameter pairs of about 50 bytes around one step, and the last step number that runs.
  testing::ScriptPairs pairs;
  const std::string padding(40, 'p');
  for (int i = 1; i <= 19998; ++i) pairs.emplace_back(std::to_string(i) + "_pad", padding);
  pairs.emplace_back("10000_command", "caption");
  pairs.emplace_back("10000_message", "Done");
  const std::string text = ScriptText(pairs);
  ASSERT_GE(text.size(), 1'000'000u);
  WriteFileBytes(agent.dir() / "big.script", text);
  const AgentResult result = agent.Run({"x", "428600", "localadvanced", agent.dir() / "big.script"});
  EXPECT_EQ(result.exit_code, 0) << result.output.substr(0, 2000);
  EXPECT_TRUE(Printed(result, "[status] Done"));
}

}  // namespace
}  // namespace tessary
