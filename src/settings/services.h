#pragma once
// What the modules below the run's context use of a run: the ports of the settings, the screen, the
// clock, the environment and the file system, with the settings store, the language and the logs
// built on them. `Agent` (core/agent.h) is one; the file functions and the logs take this narrower
// view, so they sit below the context that the gateway client and the session driver share.
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/hive.h"
#include "platform/locale.h"
#include "platform/ui.h"
#include "settings/lang.h"
#include "settings/log.h"
#include "settings/settings.h"

namespace tessary {

class Services {
 public:
  // `create_folder_path` is the one way to create a folder path (files/folders.h), which the debug
  // log needs for its own folder; the owner hands it in because it lives above the logs.
  // `keyring` (may be none) keeps the secret settings when it is reachable.
  Services(Ui& ui, Hive& user_hive, Hive& machine_hive, Clock& clock, Env& env, Files& files,
           NumberFormat number_format, FolderCreator create_folder_path, Keyring* keyring = nullptr);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  Ui& ui() { return ui_; }
  Clock& clock() { return clock_; }
  Env& env() { return env_; }
  Files& files() { return files_; }
  const NumberFormat& number_format() const { return number_format_; }

  Settings settings;
  Lang lang;
  Log log;

 private:
  Ui& ui_;
  Clock& clock_;
  Env& env_;
  Files& files_;
  NumberFormat number_format_;
};

// Logs, shows the message in an error box and ends the process with a failure status.
[[noreturn]] void GiveUp(Services& services, const std::string& message);

// Waits while keeping the window responsive (10 ms steps through the clock).
void Delay(Services& services, int milliseconds);

// Sets the status line and lets the window repaint.
void SetStatus(Services& services, const std::string& dutch, const std::string& english);

// The progress window back on screen, its notification-area icon gone (`TForm1.Show`).
void ShowProgressWindow(Services& services);
// The progress window hidden behind its notification-area icon, whose tip is the first 63
// characters of `tip` (`TForm1.Hide`).
void HideProgressWindow(Services& services, const std::string& tip);

}  // namespace tessary
