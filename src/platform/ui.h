#pragma once
// The user interface as the core needs it: the progress window, its tray icon, modal dialogs and
// the event loop that drives the start-up timer. Adapters: headless (stderr + scripted answers), Qt.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tessary {

class ConfigurationForm;

// The application's title, used for the standard error box and the agent's other boxes.
inline constexpr const char* kApplicationTitle = "Tessary transfer agent";

// Left edges of the progress window, in the screen positions of the Windows design: before the
// session it stands far off to the right, out of sight; during the session at 183.
inline constexpr int kOffScreenLeft = 3000;
inline constexpr int kOnScreenLeft = 183;
// The notification-area icon's tip holds at most this many characters.
inline constexpr int kTipLimit = 63;

class Ui {
 public:
  virtual ~Ui() = default;

  // Progress window.
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetStatus(const std::string& text) = 0;        // the status line
  virtual void SetProgressText(const std::string& text) = 0;  // the small transfer label
  virtual void SetProgressBarVisible(bool visible) = 0;
  virtual bool ProgressBarVisible() const = 0;
  virtual void SetProgressRange(int minimum, int maximum) = 0;
  virtual int ProgressMaximum() const = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void SetWindowLeft(int left) = 0;  // kOffScreenLeft and beyond: out of sight
  virtual void SetWindowVisible(bool visible) = 0;

  // Notification-area icon: the window hides behind it while the user works in a document.
  virtual void HideToTray(const std::string& tip) = 0;
  virtual void ShowFromTray() = 0;

  // Modal dialogs.
  virtual void MessageBox(const std::string& text) = 0;
  virtual void ErrorBox(const std::string& title, const std::string& text) = 0;
  virtual bool Confirm(const std::string& text) = 0;  // OK = true, Cancel or closed = false
  virtual std::optional<std::string> SelectFolder(const std::string& prompt) = 0;
  // The folder dialog with `top` as the highest folder the user may browse and `initial` chosen at
  // first (either may be empty). An adapter that cannot place the dialog asks as SelectFolder does.
  virtual std::optional<std::string> ChooseFolder(const std::string& prompt, const std::string& /*top*/,
                                                  const std::string& /*initial*/) {
    return SelectFolder(prompt);
  }

  // The configuration dialog, bound to its form logic; returns once the dialog was closed (OK,
  // Cancel or the window's close button all end in `form.FormClose`).
  virtual void ShowConfiguration(ConfigurationForm& form) = 0;

  // "Done editing": the user says the document is finished although its application still runs
  // (for applications kept open for other work). True once per request; the waits for the
  // application's process and windows end on it.
  virtual bool TakeDoneRequest() = 0;

  // Event loop. Pump handles pending events; when the user closed the progress window meanwhile it
  // ends the run as closing it does (ProcessExit), from the core's side of the event loop. Run
  // calls `tick` every `interval` until Quit.
  virtual void Pump() = 0;
  virtual int Run(const std::function<void()>& tick, std::chrono::milliseconds interval) = 0;
  virtual void Quit(int exit_code) = 0;
};

}  // namespace tessary
