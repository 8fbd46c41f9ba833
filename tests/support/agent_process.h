#pragma once
// Runs the real tessary-agent binary for an integration test: headless, in a sandbox of its own
// (HOME, XDG folders, TMPDIR), with the settings the test gives, and collects what it printed.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace tessary::testing {

struct AgentResult {
  int exit_code = -1;
  std::string output;  // everything the headless UI printed (stderr)
};

class AgentSandbox {
 public:
  AgentSandbox();
  // A user setting, written to the sandbox's settings file before the next run.
  void SetSetting(const std::string& name, const std::string& value);
  // A per-server setting ("usessl"), written the same way.
  void SetDomainSetting(const std::string& server, const std::string& name, const std::string& value);
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  // The settings file that the settings above make; a test may prepare its own from it.
  std::string SettingsText() const;
  // Writes this file, byte for byte, as the user's settings; from then on runs leave the file as the
  // test (or the agent) made it.
  void UseSettingsFile(const std::string& bytes);
  std::string SettingsPath() const { return dir_ / "config/tessary/registry.ini"; }
  // Runs the agent with these parameters (after the program path) and waits for it.
  AgentResult Run(const std::vector<std::string>& parameters);
  // The same as a user other than the one the tests run as, when they run as root (the sandbox is
  // handed to that user), so that file permissions bind the agent.
  AgentResult RunUnprivileged(const std::vector<std::string>& parameters);
  // Starts `program` (another program of the agent's, such as tessary-transfer) in the same sandbox;
  // Wait collects it. A test may kill it in between.
  pid_t Start(const std::string& program, const std::vector<std::string>& parameters);
  AgentResult Wait(pid_t pid);

  std::string DebugLog() const { return ReadFileBytes(dir_ / "logs/debug.log"); }
  // The user's settings file as the last run left it.
  std::string SettingsFile() const { return ReadFileBytes(SettingsPath()); }
  std::string WorkingFolder() const { return dir_ / "data/tessary/"; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::map<std::string, std::string> settings_;
  std::map<std::string, std::map<std::string, std::string>> domain_settings_;
  std::map<std::string, std::string> env_;
  bool prepared_settings_ = false;
  bool unprivileged_ = false;
};

}  // namespace tessary::testing
