#pragma once
// Starting other programs. Arguments travel as separate argv entries: no shell ever sees them.
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace tessary {

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `program` with `args` and the extra "NAME=value" environment entries, without waiting.
  virtual bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& extra_env, std::error_code& ec) = 0;
};

std::unique_ptr<Processes> MakePosixProcesses();

}  // namespace tessary
