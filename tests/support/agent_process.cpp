/*
 * Runs an agent program as a child process inside a temporary folder of its own. The constructor
 * seeds default settings and the whole child environment. Start writes the settings file (unless
 * the test supplied one), builds argv and envp from the maps, and spawns the child with stdout and
 * stderr sent to one file. Wait reaps the child and reads that file back. Run is Start then Wait,
 * and RunUnprivileged sets a flag for that one run only.
 */
#include "support/agent_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace tessary::testing {
namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

// dir_ already exists here because the TempDir member is built before this body runs. The child
// gets only the entries in env_, not this process's environment, which is why PATH is set
// explicitly.
AgentSandbox::AgentSandbox() {
  std::filesystem::create_directories(dir_ / "tmp");
  SetSetting("Debuglog", dir_ / "logs/debug.log");
  SetSetting("Language", "uk");
  // A test server on loopback answers over IPv4; the test of the address itself has its own tests.
  SetSetting("ForceIpType", "4");
  env_["HOME"] = dir_.path();
  env_["XDG_CONFIG_HOME"] = dir_ / "config";
  env_["XDG_CONFIG_DIRS"] = dir_ / "machine";
  env_["XDG_DATA_HOME"] = dir_ / "data";
  env_["TMPDIR"] = dir_ / "tmp";
  env_["TESSARY_UI"] = "headless";
  env_["TESSARY_TIME_SCALE"] = "0.001";
  env_["PATH"] = "/usr/bin:/bin";
}

// A later call with the same name replaces the value; nothing reaches disk until Start.
void AgentSandbox::SetSetting(const std::string& name, const std::string& value) {
  settings_[name] = value;
}

void AgentSandbox::SetDomainSetting(const std::string& server, const std::string& name,
                                    const std::string& value) {
  domain_settings_[server][name] = value;
}

// Sections come out in std::map key order, e.g. Debuglog, then ForceIpType, then Language=uk under
// Settings, then one Domains section per server such as "[Software\Tessary\Domains\a]" followed by
// "usessl=1".
std::string AgentSandbox::SettingsText() const {
  std::string ini = "[Software\\Tessary\\Settings]\n";
  for (const auto& [name, value] : settings_) ini += name + "=" + value + "\n";
  for (const auto& [server, values] : domain_settings_) {
    ini += "[Software\\Tessary\\Domains\\" + server + "]\n";
    for (const auto& [name, value] : values) ini += name + "=" + value + "\n";
  }
  return ini;
}

// From now on Start no longer regenerates the file, so SetSetting calls have no effect on disk and
// what the agent writes survives into the next run.
void AgentSandbox::UseSettingsFile(const std::string& bytes) {
  WriteFileBytes(SettingsPath(), bytes);
  prepared_settings_ = true;
}

AgentResult AgentSandbox::RunUnprivileged(const std::vector<std::string>& parameters) {
  // The switch to another user happens only when the tests run as root; reset afterwards so a
  // later Run is normal.
  unprivileged_ = ::geteuid() == 0;
  AgentResult result = Run(parameters);
  unprivileged_ = false;
  return result;
}

AgentResult AgentSandbox::Run(const std::vector<std::string>& parameters) {
  return Wait(Start(TESSARY_AGENT_BINARY, parameters));
}

pid_t AgentSandbox::Start(const std::string& program, const std::vector<std::string>& parameters) {
  // Without a prepared file, the maps overwrite whatever the previous run left.
  if (!prepared_settings_) WriteFileBytes(SettingsPath(), SettingsText());

  std::vector<std::string> argv_text;
  if (unprivileged_) {
    // The nobody account: the sandbox becomes its, the agent runs as it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      ::lchown(entry.path().c_str(), kNobody, kNobody);
    }
    ::chown(dir_.path().c_str(), kNobody, kNobody);
    argv_text = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
                 "--regid=" + std::to_string(kNobody), "--clear-groups", "--"};
  }
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), parameters.begin(), parameters.end());
  std::vector<char*> argv;
  // argv points into argv_text, which stays alive until after posix_spawn.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env_) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string output_path = dir_ / "agent-output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The agent's stdin is /dev/null. stderr truncates the output file on every start, and stdout is
  // duplicated from it so both streams share one file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path; rc holds an error number, not
  // errno.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv_text[0]);
  return pid;
}

AgentResult AgentSandbox::Wait(pid_t pid) {
  const std::string output_path = dir_ / "agent-output.txt";
  int status = 0;
  // Retries until waitpid succeeds.
  while (waitpid(pid, &status, 0) < 0) {
  }
  AgentResult result;
  // A normal exit gives its status; a signal gives 128 plus its number, e.g. SIGKILL (9) gives
  // 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadFileBytes(output_path);
  return result;
}

}  // namespace tessary::testing
