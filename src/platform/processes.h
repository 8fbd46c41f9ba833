#pragma once
// Starting other programs. Arguments travel as separate argv entries: no shell ever sees them.
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessary {

struct StartOptions {
  std::vector<std::string> extra_env;  // "NAME=value", replacing an inherited entry of that name
  std::string folder;                  // the new program's current folder; "" keeps the agent's
  bool hidden = false;                 // asked to start without a window (where the platform can)
};

// A program the agent started. Dropping the handle does not stop the program.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // True once the program has ended. A failing check sets `ec` and also answers true, so that no
  // wait can hang on a process it can no longer see.
  virtual bool HasEnded(std::error_code& ec) = 0;
  virtual int Id() const = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `program` (a path, or a name looked up on PATH) with `args`, without waiting. Null with
  // `ec` set when it cannot be started. The program gets no open file of the agent and a session of
  // its own, so it outlives the agent.
  virtual std::unique_ptr<ChildProcess> Start(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const StartOptions& options, std::error_code& ec) = 0;
  // True when `bytes` are a program file that this machine runs as the agent itself runs (on Linux:
  // an ELF executable of the running program's class, byte order and architecture).
  virtual bool IsNativeProgram(std::string_view bytes) = 0;
  // Makes the file at `path` a program that only its owner may read, write and run (mode 0700).
  virtual bool MakePrivateProgram(const std::string& path, std::error_code& ec) = 0;
};

std::unique_ptr<Processes> MakePosixProcesses();

}  // namespace tessary
