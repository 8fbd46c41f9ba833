#pragma once
// A temporary folder per test that removes itself, and an agent wired to fake ports and to the real
// file system inside that folder.
#include <memory>
#include <string>
#include <vector>

#include "base/exit.h"
#include "core/agent.h"
#include "support/fakes.h"

namespace tessary::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::vector<std::string> ReadLines(const std::string& path);  // without line ends

// Runs `call`, which must end the program (ProcessExit); its exit code, or -1 when it returned.
template <typename F>
int ExitOf(F call) {
  try {
    call();
  } catch (const ProcessExit& exit) {
    return exit.code;
  }
  return -1;
}

// A fresh agent on fake ports. Settings go into `user` and `machine` before the first read.
struct TestAgent {
  explicit TestAgent(std::vector<std::string> args = {"/opt/tessary/tessary-agent"});
  void SetUser(const std::string& name, const std::string& value);
  void SetMachine(const std::string& name, const std::string& value);

  TempDir dir;
  FakeClock clock;
  FakeUi ui;
  MemoryHive user, machine;
  MemoryKeyring keyring;
  FakeNet net;
  FakeProcesses processes;
  FakeDesktop desktop;
  FakeDde dde;
  MapEnv env;
  std::unique_ptr<Files> files;
  std::unique_ptr<Agent> agent;
};

}  // namespace tessary::testing
