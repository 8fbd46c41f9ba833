#pragma once
// A virtual X server (Xvfb) for tests that look at window titles: started on a free display number,
// stopped in the destructor. No window manager runs; the agent needs none.
#include <sys/types.h>

#include <string>

namespace tessary::testing {

class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // ":N", or "" when Xvfb could not be started (not installed).
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace tessary::testing
