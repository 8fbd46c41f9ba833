#pragma once
// The debug and profile logs. Writing a log never fails the caller: a line that cannot be written
// after six attempts is dropped. Secrets (session key, proxy password) are masked in every line.
#include <string>
#include <vector>

namespace tessary {

class Agent;

class Log {
 public:
  explicit Log(Agent& agent) : agent_(agent) {}

  void LogLine(const std::string& message);
  void LogDebug(const std::string& message);
  void LogDebugExtended(const std::string& message);
  bool IsProfiling();
  void LogProfile(const std::string& message);

  // A value that must never appear in the clear in a log line or on screen.
  void AddSecret(const std::string& secret);
  std::string Mask(std::string text) const;

  // Set by the fatal exit: from then on a line never creates folders, so a log folder that is itself
  // the cause of the fatal error cannot lead back into it.
  void BeginFatalExit() { fatal_exit_ = true; }

 private:
  std::string TimeStamp();
  // Six attempts: append, create; wait, append, create; wait, append, create.
  void WriteLine(const std::string& path, const std::string& line);

  Agent& agent_;
  std::vector<std::string> secrets_;
  bool fatal_exit_ = false;
};

// Creates a folder and its missing parents. A name with a character that file names may not hold
// ends the program with a message (in Dutch in both languages).
void CreateFolderPath(Agent& agent, const std::string& path);

}  // namespace tessary
