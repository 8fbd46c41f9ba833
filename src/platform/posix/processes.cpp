#include "platform/processes.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string_view>

extern char** environ;

namespace tessary {
namespace {

// Programs whose handle was dropped while they ran: reaped later so that none stays a zombie.
struct Orphans {
  std::vector<pid_t> pids;
  void Reap() {
    std::erase_if(pids, [](pid_t pid) {
      int status = 0;
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      return r == pid || (r < 0 && errno == ECHILD);
    });
  }
};

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, std::shared_ptr<Orphans> orphans) : pid_(pid), orphans_(std::move(orphans)) {}
  ~PosixChild() override {
    std::error_code ec;
    if (!HasEnded(ec)) orphans_->pids.push_back(pid_);
  }

  bool HasEnded(std::error_code& ec) override {
    if (ended_) return true;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    ended_ = true;
    if (r < 0) ec = {errno, std::generic_category()};
    return true;
  }

  int Id() const override { return pid_; }

 private:
  pid_t pid_;
  bool ended_ = false;
  std::shared_ptr<Orphans> orphans_;
};

// The parts of an ELF header that say which machines run the file: magic, class (32 or 64 bits),
// byte order, and the architecture. Empty when the bytes are no ELF header.
std::string ElfMachine(std::string_view header) {
  if (header.size() < sizeof(Elf32_Ehdr) || header.compare(0, SELFMAG, ELFMAG) != 0) return {};
  const char elf_class = header[EI_CLASS];
  if (elf_class == ELFCLASS64 && header.size() < sizeof(Elf64_Ehdr)) return {};
  // e_type and e_machine sit at the same offsets in both classes, in the file's own byte order.
  const auto type = header.substr(offsetof(Elf64_Ehdr, e_type), 2);
  const bool little = header[EI_DATA] == ELFDATA2LSB;
  const unsigned char low = static_cast<unsigned char>(type[little ? 0 : 1]);
  const unsigned char high = static_cast<unsigned char>(type[little ? 1 : 0]);
  const int e_type = low | (high << 8);
  if (e_type != ET_EXEC && e_type != ET_DYN) return {};
  return std::string(header.substr(0, EI_DATA + 1)) +
         std::string(header.substr(offsetof(Elf64_Ehdr, e_machine), 2));
}

// The ELF header of the running program.
std::string OwnElfHeader() {
  std::string header(sizeof(Elf64_Ehdr), '\0');
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t n = ::read(fd, header.data(), header.size());
  ::close(fd);
  if (n <= 0) return {};
  header.resize(static_cast<size_t>(n));
  return header;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The inherited environment, with the extra entries replacing those of the same name.
std::vector<std::string> Environment(const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& extra : extra_env) replaced = replaced || extra.rfind(name, 0) == 0;
    if (!replaced) env_text.push_back(entry);
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  return env_text;
}

class PosixProcesses : public Processes {
 public:
  std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                      const StartOptions& options, std::error_code& ec) override {
    orphans_->Reap();
    if (program.empty()) {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
      return nullptr;
    }
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text = Environment(options.extra_env);
    std::vector<char*> argv = Pointers(argv_text);
    std::vector<char*> envp = Pointers(env_text);

    // No file of the agent reaches the program: a held document handle would carry its lock along.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());

    // Its own session, no blocked signals, and the signals the agent handles or ignores back at
    // their defaults (an ignored SIGPIPE would otherwise be inherited).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
      sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    pid_t pid = 0;
    // A bare name is looked up on PATH, as the desktop's own launcher does; never through a shell.
    const bool has_folder = program.find('/') != std::string::npos;
    const int rc = has_folder
                       ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
                       : posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ec = {rc, std::generic_category()};
      return nullptr;
    }
    return std::make_unique<PosixChild>(pid, orphans_);
  }

  bool IsNativeProgram(std::string_view bytes) override {
    const std::string own = ElfMachine(OwnElfHeader());
    return !own.empty() && ElfMachine(bytes) == own;
  }

  bool MakePrivateProgram(const std::string& path, std::error_code& ec) override {
    // Through a handle opened without following a link, so the mode lands on this file only.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fchmod(fd, S_IRWXU) != 0) {
      ec = {errno, std::generic_category()};
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    return true;
  }

 private:
  std::shared_ptr<Orphans> orphans_ = std::make_shared<Orphans>();
};

}  // namespace

std::unique_ptr<Processes> MakePosixProcesses() {
  return std::make_unique<PosixProcesses>();
}

}  // namespace tessary
