#include <signal.h>
#include <spawn.h>

#include <cstring>

#include "platform/processes.h"

extern char** environ;

namespace tessary {
namespace {

class PosixProcesses : public Processes {
 public:
  bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env, std::error_code& ec) override {
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The inherited environment, with the extra entries replacing those of the same name.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const auto& extra : extra_env) replaced = replaced || extra.rfind(name, 0) == 0;
      if (!replaced) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The started program outlives us: it gets its own session, and nobody waits for it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      ec = {rc, std::generic_category()};
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Processes> MakePosixProcesses() { return std::make_unique<PosixProcesses>(); }

}  // namespace tessary
