#pragma once
// The user interface without a display: every status line and dialog text goes to a stream
// (stderr), and dialogs take their answers in order from a list (TESSARY_ANSWERS, e.g.
// "ok,cancel,/home/u/docs"). When the list runs out a message box is OK, a confirmation is Cancel
// and a folder selection is cancelled. SIGUSR1 says "Done editing" (`kill -USR1 <pid>`).
#include <deque>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/ui.h"

namespace tessary {

class HeadlessUi : public Ui {
 public:
  HeadlessUi(Clock& clock, std::ostream& out, const std::string& answers);

  void SetCaption(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void SetProgressText(const std::string& text) override;
  void SetProgressBarVisible(bool visible) override { bar_visible_ = visible; }
  bool ProgressBarVisible() const override { return bar_visible_; }
  void SetProgressRange(int minimum, int maximum) override;
  int ProgressMaximum() const override { return maximum_; }
  void SetProgressPosition(int position) override;
  void SetWindowLeft(int left) override { left_ = left; }
  void SetWindowVisible(bool visible) override { visible_ = visible; }

  void HideToTray(const std::string& tip) override;
  void ShowFromTray() override;

  void MessageBox(const std::string& text) override;
  void ErrorBox(const std::string& title, const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::string> SelectFolder(const std::string& prompt) override;
  std::optional<std::string> ChooseFolder(const std::string& prompt, const std::string& top,
                                          const std::string& initial) override;
  bool TakeDoneRequest() override;
  // From now on a SIGUSR1 to this process is a "Done editing" request.
  static void ListenForDoneSignal();
  // Lists the dialog; an answer "ok" presses OK, anything else (or none) Cancel.
  void ShowConfiguration(ConfigurationForm& form) override;

  void Pump() override {}
  int Run(const std::function<void()>& tick, std::chrono::milliseconds interval) override;
  void Quit(int exit_code) override;

 private:
  std::optional<std::string> NextAnswer();
  // Prints the dialog's line and takes the next answer.
  std::optional<std::string> AskFolder(const std::string& line);

  Clock& clock_;
  std::ostream& out_;
  std::deque<std::string> answers_;
  bool bar_visible_ = false;
  int minimum_ = 0, maximum_ = 100, position_ = -1;
  int left_ = 0;
  bool visible_ = false;
  std::string last_progress_text_;
  bool quit_ = false;
  int exit_code_ = 0;
};

}  // namespace tessary
