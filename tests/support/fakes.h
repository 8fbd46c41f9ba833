#pragma once
// Fake ports for unit tests: a clock whose sleeps only advance virtual time, a UI that records what
// it was asked to show and answers from a list, and a hive in memory.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dde.h"
#include "platform/desktop.h"
#include "platform/hive.h"
#include "platform/keyring.h"
#include "platform/net.h"
#include "platform/processes.h"
#include "platform/ui.h"

namespace tessary::testing {

class FakeClock : public Clock {
 public:
  double CounterSeconds() override { return now_ms_ / 1000.0; }
  LocalTime LocalNow() override { return local_; }
  void Sleep(std::chrono::milliseconds duration) override {
    now_ms_ += duration.count();
    sleeps_.push_back(duration.count());
    if (on_sleep) on_sleep(now_ms_);
  }
  // Called after every sleep with the new time: what the outside world does meanwhile.
  std::function<void(int64_t now_ms)> on_sleep;
  int64_t now_ms() const { return now_ms_; }
  const std::vector<int64_t>& sleeps() const { return sleeps_; }
  int64_t TotalSlept() const;
  void set_now_ms(int64_t ms) { now_ms_ = ms; }
  void set_local(LocalTime t) { local_ = t; }

 private:
  int64_t now_ms_ = 0;
  std::vector<int64_t> sleeps_;
  LocalTime local_{2026, 3, 4, 5, 6, 7};
};

class FakeUi : public Ui {
 public:
  void SetCaption(const std::string& text) override { caption = text; }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void SetProgressText(const std::string& text) override { progress_texts.push_back(text); }
  void SetProgressBarVisible(bool visible) override { bar_visible = visible; }
  bool ProgressBarVisible() const override { return bar_visible; }
  void SetProgressRange(int minimum, int maximum) override {
    bar_minimum = minimum;
    bar_maximum = maximum;
  }
  int ProgressMaximum() const override { return bar_maximum; }
  void SetProgressPosition(int position) override { positions.push_back(position); }
  void SetWindowLeft(int left) override { window_left = left; }
  void SetWindowVisible(bool visible) override { window_visible = visible; }
  void HideToTray(const std::string& tip) override { tray_tips.push_back(tip); }
  void ShowFromTray() override { ++tray_removed; }
  void MessageBox(const std::string& text) override { messages.push_back(text); }
  void ErrorBox(const std::string& title, const std::string& text) override {
    errors.push_back(title + ": " + text);
  }
  bool Confirm(const std::string& text) override;
  std::optional<std::string> SelectFolder(const std::string& prompt) override;
  // Runs `on_configuration` (a test's user at the dialog), then presses Cancel if it is still open.
  void ShowConfiguration(ConfigurationForm& form) override;
  // Records "prompt|top|initial" among the confirmations, then answers as SelectFolder.
  std::optional<std::string> ChooseFolder(const std::string& prompt, const std::string& top,
                                          const std::string& initial) override {
    return SelectFolder(prompt + "|" + top + "|" + initial);
  }
  bool TakeDoneRequest() override {
    if (done_request && done_request()) return true;
    if (done_requests == 0) return false;
    --done_requests;
    return true;
  }
  void Pump() override { ++pumps; }
  int Run(const std::function<void()>& tick, std::chrono::milliseconds interval) override;
  void Quit(int exit_code) override;

  std::function<void(ConfigurationForm&)> on_configuration;
  int configurations_shown = 0;
  // Answers for Confirm ("ok"/"cancel") and SelectFolder (a path or "cancel"), in order.
  std::deque<std::string> answers;

  std::string caption;
  std::vector<std::string> statuses, progress_texts, tray_tips, messages, errors, confirmations;
  std::vector<int> positions;
  bool bar_visible = false;
  int bar_minimum = 0, bar_maximum = 100;
  int window_left = 0;
  bool window_visible = false;
  int tray_removed = 0;
  int pumps = 0;
  int ticks = 0;
  int done_requests = 0;               // pending "Done editing" requests
  std::function<bool()> done_request;  // asked first: a request that comes at a given moment
  bool quit = false;
  int exit_code = -1;
  int max_ticks = 1000;  // a Run that never quits is a test failure, not a hang
};

// Values in memory, keyed exactly as the INI hive keys them.
class MemoryHive : public Hive {
 public:
  std::optional<std::string> Read(std::string_view key, std::string_view name) override;
  bool Write(std::string_view key, std::string_view name, std::string_view value) override;
  void Set(const std::string& key, const std::string& name, const std::string& value) {
    values_[{key, name}] = value;
  }
  int reads() const { return reads_; }
  bool fail_writes = false;
  // Every successful write as "name=value", in order.
  std::vector<std::string> writes;

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;
  int reads_ = 0;
};

// A keyring in memory; `reachable` false makes it behave like a session without one.
class MemoryKeyring : public Keyring {
 public:
  std::optional<std::string> Lookup(const std::string& name) override {
    if (!reachable || !values.contains(name)) return std::nullopt;
    return values[name];
  }
  bool Store(const std::string& name, const std::string& value) override {
    if (!reachable) return false;
    values[name] = value;
    return true;
  }
  bool Clear(const std::string& name) override {
    if (!reachable) return false;
    values.erase(name);
    return true;
  }
  bool reachable = true;
  std::map<std::string, std::string> values;
};

// Names and echo replies as a test sets them up; records what was asked.
class FakeNet : public Net {
 public:
  std::vector<std::string> ResolveIPv4(const std::string& host) override {
    resolved.push_back(host);
    auto it = hosts.find(host);
    return it == hosts.end() ? std::vector<std::string>{} : it->second;
  }
  PingResult Ping(const std::string& dotted, int attempts, std::chrono::milliseconds) override {
    pinged.push_back(dotted + "/" + std::to_string(attempts));
    return ping_result;
  }
  std::map<std::string, std::vector<std::string>> hosts;
  PingResult ping_result = PingResult::kReply;
  std::vector<std::string> resolved, pinged;
};

// Records the programs a test's agent starts instead of starting them. Each runs for `run_ms` of the
// fake clock (-1: until the test ends); `fail_start` makes every start fail.
class FakeProcesses : public Processes {
 public:
  struct Started {
    std::string program;
    std::vector<std::string> args, extra_env;
    std::string folder;
    bool hidden = false;
    int64_t at_ms = 0;
  };
  std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                      const StartOptions& options, std::error_code& ec) override;
  // A program file is one that starts with `native_magic`; made private, it is listed.
  bool IsNativeProgram(std::string_view bytes) override { return bytes.starts_with(native_magic); }
  bool MakePrivateProgram(const std::string& path, std::error_code&) override {
    private_programs.push_back(path);
    return true;
  }

  FakeClock* clock = nullptr;
  std::string native_magic =
      "\x7f"
      "ELF";
  std::vector<std::string> private_programs;
  std::function<void()> on_start;  // runs as a program starts: what the test looks at then
  int64_t run_ms = -1;
  bool fail_start = false;
  std::error_code wait_error;  // reported by the first check of a started process
  std::vector<Started> started;
};

// Windows that come and go on the fake clock, desktop entries, program folders and MIME defaults.
class FakeDesktop : public Desktop {
 public:
  struct Window {
    std::string title;
    int64_t from_ms = 0;
    int64_t until_ms = -1;  // -1: stays open
  };
  bool WindowTitles(std::vector<std::string>& titles) override;
  std::vector<std::string> ApplicationCommands() override { return commands; }
  std::vector<std::string> ProgramFolders() override { return program_folders; }
  std::vector<std::string> DefaultApplicationCommand(const std::string& path) override;
  std::string MimeTypeOf(const std::string&) override { return mime_type; }

  FakeClock* clock = nullptr;
  std::vector<Window> windows;
  bool fail_enumeration = false;
  int enumerations = 0;
  std::vector<std::string> commands, program_folders;
  std::vector<std::string> default_command;  // "%f" stands for the document
  std::string mime_type = "application/octet-stream";
};

// Records what would be handed to a DDE service.
class FakeDde : public Dde {
 public:
  bool Execute(const std::string& service, const std::string& topic, const std::string& macro,
               std::error_code& ec) override {
    if (!answers) {
      ec = std::make_error_code(std::errc::connection_refused);
      return false;
    }
    sent.push_back(service + "|" + topic + "|" + macro);
    return true;
  }
  bool answers = true;
  std::vector<std::string> sent;
};

}  // namespace tessary::testing
