#include "support/fakes.h"

#include <numeric>

namespace tessary::testing {

int64_t FakeClock::TotalSlept() const { return std::accumulate(sleeps_.begin(), sleeps_.end(), int64_t{0}); }

bool FakeUi::Confirm(const std::string& text) {
  confirmations.push_back(text);
  if (answers.empty()) return false;
  std::string answer = answers.front();
  answers.pop_front();
  return answer == "ok" || answer == "yes";
}

std::optional<std::string> FakeUi::SelectFolder(const std::string& prompt) {
  confirmations.push_back(prompt);
  if (answers.empty()) return std::nullopt;
  std::string answer = answers.front();
  answers.pop_front();
  if (answer == "cancel") return std::nullopt;
  return answer;
}

int FakeUi::Run(const std::function<void()>& tick, std::chrono::milliseconds) {
  while (!quit && ticks < max_ticks) {
    ++ticks;
    tick();
  }
  return exit_code;
}

void FakeUi::Quit(int code) {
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
  if (fail_writes) return false;
  std::string k(key);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  values_[{k, std::string(name)}] = std::string(value);
  return true;
}

}  // namespace tessary::testing
