/*
 * A text-only Ui that prints each event as a tagged line on `out_` and takes the user's replies
 * from a comma-separated answer list given at construction. Every box, confirmation, folder
 * question and configuration dialog consumes answers from that list in order. Message and error
 * boxes also use up one answer, so the list keeps step with the boxes shown. `Run` sleeps on the
 * injected clock and calls the tick until `Quit`. Once `ListenForDoneSignal` has installed the
 * handler, a SIGUSR1 sets a flag that `TakeDoneRequest` reports once.
 */
#include "platform/headless/headless_ui.h"

#include <signal.h>

#include <atomic>
#include <sstream>

#include "platform/configuration_form.h"

namespace tessary {
namespace {

// A signal handler can reach nothing but a flag of the process; a lock-free atomic is safe there.
std::atomic<bool> done_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnDoneSignal(int) {
  done_signalled.store(true);
}

}  // namespace

void HeadlessUi::ListenForDoneSignal() {
  struct sigaction action {};
  action.sa_handler = OnDoneSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

bool HeadlessUi::TakeDoneRequest() {
  // exchange reads and clears the flag in one step: each call reports at most one request, and
  // several signals before a call count as one.
  if (!done_signalled.exchange(false)) return false;
  out_ << "[done] Done editing" << std::endl;
  return true;
}

HeadlessUi::HeadlessUi(Clock& clock, std::ostream& out, const std::string& answers)
    : clock_(clock), out_(out) {
  std::stringstream in(answers);
  std::string answer;
  // Empty entries are dropped: "ok,,cancel" gives two answers, ok then cancel.
  while (std::getline(in, answer, ',')) {
    if (!answer.empty()) answers_.push_back(answer);
  }
}

std::optional<std::string> HeadlessUi::NextAnswer() {
  if (answers_.empty()) return std::nullopt;
  std::string answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void HeadlessUi::SetCaption(const std::string& text) {
  out_ << "[caption] " << text << std::endl;
}
void HeadlessUi::SetStatus(const std::string& text) {
  out_ << "[status] " << text << std::endl;
}

void HeadlessUi::SetProgressText(const std::string& text) {
  // Transfer events repeat the same label many times a second; print only changes.
  if (text == last_progress_text_) return;
  last_progress_text_ = text;
  out_ << "[progress] " << text << std::endl;
}

void HeadlessUi::SetProgressRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void HeadlessUi::SetProgressPosition(int position) {
  // An unchanged position prints nothing, and a changed one is printed only while `bar_visible_`
  // is set.
  if (position == position_) return;
  position_ = position;
  if (bar_visible_) out_ << "[bar] " << position << std::endl;
}

void HeadlessUi::HideToTray(const std::string& tip) {
  out_ << "[tray] " << tip << std::endl;
}
void HeadlessUi::ShowFromTray() {
  out_ << "[tray] (removed)" << std::endl;
}

void HeadlessUi::MessageBox(const std::string& text) {
  out_ << "[message] " << text << std::endl;
  NextAnswer();
}

void HeadlessUi::ErrorBox(const std::string& title, const std::string& text) {
  out_ << "[error] " << title << ": " << text << std::endl;
  NextAnswer();
}

bool HeadlessUi::Confirm(const std::string& text) {
  out_ << "[confirm] " << text << std::endl;
  auto answer = NextAnswer();
  // Only "ok" or "yes" confirm; any other word, or a used-up list, cancels.
  bool ok = answer && (*answer == "ok" || *answer == "yes");
  out_ << "[answer] " << (ok ? "ok" : "cancel") << std::endl;
  return ok;
}

std::optional<std::string> HeadlessUi::AskFolder(const std::string& line) {
  out_ << "[select folder] " << line << std::endl;
  auto answer = NextAnswer();
  // A used-up list counts as cancel; any other answer is taken as the folder path as written.
  if (!answer || *answer == "cancel") {
    out_ << "[answer] cancel" << std::endl;
    return std::nullopt;
  }
  out_ << "[answer] " << *answer << std::endl;
  return answer;
}

void HeadlessUi::ShowConfiguration(ConfigurationForm& form) {
  out_ << "[configuration] " << form.texts().Caption << std::endl;
  for (const auto& [label, value] : form.Listing())
    out_ << "[configuration] " << label << " " << value << std::endl;
  // Each pass takes one answer: "ok" clicks OK, which may leave the form open when nothing could
  // be saved; anything else, including a used-up list, clicks Cancel.
  while (!form.closed()) {
    auto answer = NextAnswer();
    bool ok = answer && *answer == "ok";
    out_ << "[answer] " << (ok ? "ok" : "cancel") << std::endl;
    if (ok) {
      form.Button1Click();
    } else {
      form.Button2Click();
    }
  }
}

std::optional<std::string> HeadlessUi::SelectFolder(const std::string& prompt) {
  return AskFolder(prompt);
}

std::optional<std::string> HeadlessUi::ChooseFolder(const std::string& prompt, const std::string& top,
                                                    const std::string& initial) {
  return AskFolder(prompt + " (in " + top + (initial.empty() ? "" : ", chosen " + initial) + ")");
}

int HeadlessUi::Run(const std::function<void()>& tick, std::chrono::milliseconds interval) {
  while (!quit_) {
    // The sleep comes first, so the first tick runs one interval after `Run` starts; a `Quit` from
    // inside the tick ends the loop after that tick.
    clock_.Sleep(interval);
    tick();
  }
  return exit_code_;
}

void HeadlessUi::Quit(int exit_code) {
  // Only the first `Quit` sets the exit code; later calls change nothing.
  if (quit_) return;
  quit_ = true;
  exit_code_ = exit_code;
}

}  // namespace tessary
