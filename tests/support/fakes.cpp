/*
 * Implements the recording fakes' out-of-line methods. The UI answers from a queue, the hive
 * ignores trailing backslashes in keys, and fake processes and windows are timed against a shared
 * FakeClock. Tests set the public fields first and then inspect what was recorded.
 */
#include "support/fakes.h"

#include <numeric>

#include "platform/configuration_form.h"

namespace tessary::testing {

int64_t FakeClock::TotalSlept() const {
  return std::accumulate(sleeps_.begin(), sleeps_.end(), int64_t{0});
}

// Every call is recorded and takes one answer from the queue. An empty queue means false, and any
// answer other than "ok" or "yes" is consumed and gives false.
bool FakeUi::Confirm(const std::string& text) {
  confirmations.push_back(text);
  if (answers.empty()) return false;
  std::string answer = answers.front();
  answers.pop_front();
  return answer == "ok" || answer == "yes";
}

// Shares the answer queue with Confirm, so answers must be queued in the order the calls happen.
std::optional<std::string> FakeUi::SelectFolder(const std::string& prompt) {
  confirmations.push_back(prompt);
  if (answers.empty()) return std::nullopt;
  std::string answer = answers.front();
  answers.pop_front();
  if (answer == "cancel") return std::nullopt;
  return answer;
}

void FakeUi::ShowConfiguration(ConfigurationForm& form) {
  ++configurations_shown;
  if (on_configuration) on_configuration(form);
  // Whatever the callback did, a form it left open is closed through its second button.
  if (!form.closed()) form.Button2Click();
}

// The interval is ignored. Neither ticks nor quit is reset, so after Quit a second Run returns at
// once, and ticks count toward max_ticks across runs.
int FakeUi::Run(const std::function<void()>& tick, std::chrono::milliseconds) {
  while (!quit && ticks < max_ticks) {
    ++ticks;
    tick();
  }
  return exit_code;
}

void FakeUi::Quit(int code) {
  // Only the first Quit sets the exit code.
  if (quit) return;
  quit = true;
  exit_code = code;
}

std::optional<std::string> MemoryHive::Read(std::string_view key, std::string_view name) {
  ++reads_;
  std::string k(key);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  auto it = values_.find({k, std::string(name)});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool MemoryHive::Write(std::string_view key, std::string_view name, std::string_view value) {
  // With fail_writes set, nothing is stored or recorded.
  if (fail_writes) return false;
  std::string k(key);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  values_[{k, std::string(name)}] = std::string(value);
  writes.push_back(std::string(name) + "=" + std::string(value));
  return true;
}

namespace {

class FakeChild : public ChildProcess {
 public:
  FakeChild(FakeClock* clock, int64_t end_ms, std::error_code error, int id)
      : clock_(clock), end_ms_(end_ms), error_(error), id_(id) {}
  // A set error reports the process as ended on every check. An end_ms of -1 never ends; e.g. a
  // process started at 100 with run_ms 50 ends once the clock reaches 150.
  bool HasEnded(std::error_code& ec) override {
    if (error_) {
      ec = error_;
      return true;
    }
    return end_ms_ >= 0 && clock_ != nullptr && clock_->now_ms() >= end_ms_;
  }
  int Id() const override { return id_; }

 private:
  FakeClock* clock_;
  int64_t end_ms_;
  std::error_code error_;
  int id_;
};

}  // namespace

std::unique_ptr<ChildProcess> FakeProcesses::Start(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   const StartOptions& options, std::error_code& ec) {
  // Without a clock, every start is stamped 0.
  const int64_t now = clock != nullptr ? clock->now_ms() : 0;
  started.push_back({program, args, options.extra_env, options.folder, options.hidden, now});
  if (on_start) on_start();
  if (fail_start) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  // The id is the 1-based position in started.
  return std::make_unique<FakeChild>(clock, run_ms < 0 ? -1 : now + run_ms, wait_error,
                                     static_cast<int>(started.size()));
}

bool FakeDesktop::WindowTitles(std::vector<std::string>& titles) {
  ++enumerations;
  titles.clear();
  if (fail_enumeration) return false;
  const int64_t now = clock != nullptr ? clock->now_ms() : 0;
  for (const auto& w : windows) {
    // A window is listed during [from_ms, until_ms): with 0 and 500 it shows at 499 but not at
    // 500.
    if (now >= w.from_ms && (w.until_ms < 0 || now < w.until_ms)) titles.push_back(w.title);
  }
  return true;
}

std::vector<std::string> FakeDesktop::DefaultApplicationCommand(const std::string& path) {
  std::vector<std::string> command = default_command;
  for (auto& arg : command) {
    // Only whole arguments equal to "%f" are replaced, not substrings.
    if (arg == "%f") arg = path;
  }
  return command;
}

}  // namespace tessary::testing
