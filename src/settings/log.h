#pragma once
// The debug and profile logs. Writing a log never fails the caller: a line that cannot be written
// after six attempts is dropped. Secrets (session key, proxy password) are masked in every line.
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/ui.h"

namespace tessary {

class Settings;

// Creates a folder and its missing parents, ending the program on a name no folder may have.
using FolderCreator = std::function<void(const std::string& folder)>;

class Log {
 public:
  Log(Settings& settings, Ui& ui, Clock& clock, Files& files, NumberFormat number_format,
      FolderCreator create_folder_path)
      : settings_(settings),
        ui_(ui),
        clock_(clock),
        files_(files),
        number_format_(number_format),
        create_folder_path_(std::move(create_folder_path)) {}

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

  Settings& settings_;
  Ui& ui_;
  Clock& clock_;
  Files& files_;
  NumberFormat number_format_;
  FolderCreator create_folder_path_;
  std::vector<std::string> secrets_;
  bool fatal_exit_ = false;
};

}  // namespace tessary
