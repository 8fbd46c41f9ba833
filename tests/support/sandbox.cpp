/*
 * Provides a self-deleting temporary folder, byte-exact file helpers, and TestAgent, which wires
 * the fakes and real POSIX files inside that folder into an Agent. The fakes are configured in the
 * constructor before the Agent is built, and tests seed hive values before the agent first reads
 * them.
 */
#include "support/sandbox.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "settings/settings.h"

namespace tessary::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessary-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, giving a unique folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make files read-only; give the owner write access back so everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

// A missing file yields an empty string.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Creates missing parent folders and truncates any existing file.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Strips one trailing CR so CRLF and LF files give the same lines; a last line without a
    // newline is still returned.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TestAgent::TestAgent(std::vector<std::string> args) : files(MakePosixFiles()) {
  env.Set("HOME", dir.path());
  env.Set("XDG_DATA_HOME", dir / "data");
  env.Set("TMPDIR", dir / "tmp");
  processes.clock = &clock;
  desktop.clock = &clock;
  keyring.reachable = false;  // as in a session without a desktop keyring, unless a test says otherwise
  // The agent is built last, after every fake it is given has been configured.
  Ports ports{
      ui, user, machine, clock, env, *files, net, processes, desktop, dde, NumberFormat{',', '.'}, &keyring};
  agent = std::make_unique<Agent>(ports, std::move(args));
}

void TestAgent::SetUser(const std::string& name, const std::string& value) {
  user.Set(kSettingsKey, name, value);
}

void TestAgent::SetMachine(const std::string& name, const std::string& value) {
  machine.Set(kSettingsKey, name, value);
}

}  // namespace tessary::testing
