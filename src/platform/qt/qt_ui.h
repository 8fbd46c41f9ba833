#pragma once
// The user interface on a desktop, with Qt 6 Widgets: the progress window, its tray icon with the
// "Done editing" menu, modal boxes in the current language, the folder dialog and the configuration
// dialog. Everything runs on the one GUI thread; the core's waits pump events through `Pump`.
#include <QTranslator>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui.h"

class QApplication;
class QMenu;
class QSystemTrayIcon;

namespace tessary::qt {

class ProgressWindow;

class QtUi : public Ui {
 public:
  // Uses the running QApplication, or makes one from `argc`/`argv`.
  QtUi(int& argc, char** argv, std::function<std::string()> language);
  ~QtUi() override;

  void SetCaption(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void SetProgressText(const std::string& text) override;
  void SetProgressBarVisible(bool visible) override;
  bool ProgressBarVisible() const override { return bar_visible_; }
  void SetProgressRange(int minimum, int maximum) override;
  int ProgressMaximum() const override;
  void SetProgressPosition(int position) override;
  void SetWindowLeft(int left) override;
  void SetWindowVisible(bool visible) override;

  void HideToTray(const std::string& tip) override;
  void ShowFromTray() override;

  void MessageBox(const std::string& text) override;
  void ErrorBox(const std::string& title, const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::string> SelectFolder(const std::string& prompt) override;
  std::optional<std::string> ChooseFolder(const std::string& prompt, const std::string& top,
                                          const std::string& initial) override;
  void ShowConfiguration(ConfigurationForm& form) override;
  bool TakeDoneRequest() override;

  // Handles pending events. When the user closed the progress window meanwhile, the run ends here
  // (ProcessExit), on the core's side of the event loop.
  void Pump() override;
  int Run(const std::function<void()>& tick, std::chrono::milliseconds interval) override;
  void Quit(int exit_code) override;

  // For tests and pictures.
  ProgressWindow& window() { return *window_; }
  QSystemTrayIcon& tray() { return *tray_; }
  QMenu& tray_menu() { return *tray_menu_; }
  // True while the window stands minimised in for a tray icon that the desktop does not offer.
  bool minimised_for_tray() const { return minimised_for_tray_; }

 private:
  void Place();
  void UseLanguage();
  void RequestDone() { done_requested_ = true; }
  void UserClosedWindow();

  std::unique_ptr<QApplication> own_app_;
  std::function<std::string()> language_;
  std::unique_ptr<ProgressWindow> window_;
  std::unique_ptr<QMenu> tray_menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  QTranslator translator_;
  std::string translated_language_;
  std::string caption_;
  bool bar_visible_ = false;
  int left_ = 0;
  bool visible_ = false;
  bool minimised_for_tray_ = false;
  bool done_requested_ = false;
  bool close_requested_ = false;
  bool in_tick_ = false;
  bool running_ = false;
  bool quit_ = false;
  int exit_code_ = 0;
};

}  // namespace tessary::qt
