/*
 * Starts external programs and waits for the user to finish with them. N_Execute builds a command
 * line with QuoteArgument, and StartCommandLine splits it back into arguments with
 * SplitCommandLine. N_Execute then chooses a wait held in a Wait object: for the process to end,
 * for a window matched by WindowTitleMatches to appear and go, or none. Every call then applies a
 * minimum time from the settings, and a Done request from the user ends any of these waits early.
 * RunThroughShell and OpenWithDefaultApplication are short routes into N_Execute.
 */
#include "apps/process_launch.h"

#include "base/exit.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/agent.h"
#include "platform/desktop.h"
#include "settings/messages.h"

namespace tessary {
namespace {

constexpr int kDefaultMinimumSeconds = 7;
// About ten seconds: 999 passes of a 10 ms delay each, plus the time each look takes.
constexpr int kAppearancePasses = 999;
constexpr size_t kTitleCharacters = 99;

// The first 99 characters of a title (UTF-8 continuation bytes do not count as characters).
std::string TitleHead(const std::string& title) {
  size_t characters = 0;
  for (size_t i = 0; i < title.size(); ++i) {
    // Only lead bytes are counted, so the cut falls just before the 100th character: 120 ASCII
    // characters give the first 99.
    if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80 && ++characters > kTitleCharacters) {
      return title.substr(0, i);
    }
  }
  return title;
}

// A title as a log line may show it: bytes that are no valid UTF-8 become "?".
std::string PrintableTitle(const std::string& title) {
  std::string out;
  for (size_t i = 0; i < title.size();) {
    const auto c = static_cast<unsigned char>(title[i]);
    // The length comes from the lead byte. A continuation byte, or a byte from 0xF8 up, gives 0
    // and so a "?".
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the title fails here, and each of its bytes then becomes
    // its own "?".
    bool valid = length > 0 && i + length <= title.size() && c >= 0x20 && c != 0x7F;
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(title[i + k]) & 0xC0) == 0x80;
    if (length == 1 && c < 0x20) valid = false;
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    out.append(title, i, length);
    i += length;
  }
  return out;
}

// The extension of the session's document: the text after the last ".", the whole name without one.
std::string DocumentExtension(const std::string& filename) {
  const size_t dot = filename.rfind('.');
  // Compared as exact text against ExtensionsLockFileOnly, so "DWG" and "dwg" differ.
  return dot == std::string::npos ? filename : filename.substr(dot + 1);
}

// The waits of one N_Execute call, and the user's "Done editing" request that ends them.
class Wait {
 public:
  Wait(Agent& agent, const std::string& title1, const std::string& title2)
      : agent_(agent), title1_(title1), title2_(title2) {}

  // Once taken, the request stays in force for the rest of this N_Execute call, so every later
  // wait of the same call also ends at once.
  bool Done() {
    if (!done_ && agent_.ui().TakeDoneRequest()) {
      done_ = true;
      agent_.log.LogDebug("N_Execute: the user is done with the application");
    }
    return done_;
  }

  // One look at the windows; an enumeration that fails is followed by a 10 ms pause.
  bool MatchingWindow(std::string* found = nullptr) {
    std::vector<std::string> titles;
    if (!agent_.desktop().WindowTitles(titles)) {
      agent_.clock().Sleep(std::chrono::milliseconds(10));
      return false;
    }
    for (const auto& title : titles) {
      if (WindowTitleMatches(title, title1_, title2_)) {
        if (found != nullptr) *found = title;
        return true;
      }
    }
    return false;
  }

  void ForProcess(ChildProcess& child) {
    agent_.log.LogDebugExtended("Before Try #1");
    std::error_code ec;
    // Up to a second at a time, then a pause that lets the window breathe, until it has ended.
    auto ended_within_a_second = [&] {
      // Polls every 10 ms; a second that passes without the end returns false, so the caller can
      // pause 100 ms.
      for (int waited = 0;; waited += 10) {
        if (child.HasEnded(ec)) return true;
        if (waited >= 1000 || Done()) return false;
        Delay(agent_, 10);
      }
    };
    while (!ended_within_a_second() && !Done()) Delay(agent_, 100);
    if (ec) agent_.log.LogDebugExtended("#1 EOSError error raised, with message : " + ec.message());
    agent_.log.LogDebugExtended("After Try #1");
  }

  void ForWindow() {
    agent_.log.LogDebugExtended("Before Try #2");
    bool appeared = false;
    // The loop ends on the first match, after all passes, or on a Done request.
    for (int pass = 0; pass < kAppearancePasses && !appeared && !Done(); ++pass) {
      Delay(agent_, 10);
      appeared = MatchingWindow();
    }
    if (!appeared && !Done()) agent_.log.LogDebug("N_Execute: no window with the titles appeared");
    // The window is looked for twice, half a second apart, as applications may replace it.
    for (int round = 0; round < 2 && !Done(); ++round) {
      Delay(agent_, 500);
      UntilWindowGone();
    }
    agent_.log.LogDebugExtended("After Try #2");
  }

  void MinimumTime(double start) {
    agent_.log.LogDebugExtended("Before Try #3");
    // The leading "0" turns an empty setting into 0 and leaves digits alone: "12" reads as 12.
    const std::string text = "0" + agent_.settings.ReadSetting("secondstowaitforapplication");
    int seconds = 0;
    try {
      seconds = StrToInt(text);
    } catch (const ConversionError& error) {
      agent_.log.LogDebugExtended(std::string("#3 EConvertError error raised, with message : ") +
                                  error.what());
    }
    agent_.log.LogDebugExtended("After Try #3 and before Try #4");
    // Zero, empty or unreadable settings all mean 7 seconds.
    if (seconds == 0) seconds = kDefaultMinimumSeconds;
    // Counted from the start of the program: it only lengthens short sessions.
    while (static_cast<long long>(agent_.clock().CounterSeconds() - start) < seconds && !Done()) {
      Delay(agent_, 500);
    }
  }

 private:
  void UntilWindowGone() {
    do {
      Delay(agent_, 10);
    } while (!Done() && MatchingWindow());
  }

  Agent& agent_;
  // These are references to the caller's strings, so a Wait must not outlive the title arguments
  // it was built with.
  const std::string& title1_;
  const std::string& title2_;
  bool done_ = false;
};

}  // namespace

bool WindowTitleMatches(const std::string& title, const std::string& title1, const std::string& title2) {
  const std::string text = AsciiLower(TitleHead(title));
  // Both texts must appear, ignoring ASCII case, within the first 99 characters; an empty text
  // matches anything.
  if (!title1.empty() && text.find(AsciiLower(title1)) == std::string::npos) return false;
  return title2.empty() || text.find(AsciiLower(title2)) != std::string::npos;
}

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> args;
  const size_t n = command_line.size();
  size_t i = 0;
  auto blank = [&](size_t at) { return command_line[at] == ' ' || command_line[at] == '\t'; };
  while (true) {
    while (i < n && blank(i)) ++i;
    if (i == n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(i))) {
      const char c = command_line[i];
      if (c == '\\') {
        size_t k = 0;
        while (i + k < n && command_line[i + k] == '\\') ++k;
        // Example: x\\"y z" is one argument x\y z, the two backslashes giving one and the quote
        // opening a group.
        if (i + k < n && command_line[i + k] == '"') {
          // 2n backslashes and a quote: n backslashes, and the quote groups; 2n+1: a literal quote.
          arg.append(k / 2, '\\');
          i += k;
          if (k % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(k, '\\');
          i += k;
        }
      } else if (c == '"') {
        // A bare "" outside quotes opens and closes a group, which is how an empty argument
        // survives.
        if (quoted && i + 1 < n && command_line[i + 1] == '"') {
          arg += '"';  // "" inside quotes
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string QuoteArgument(const std::string& argument) {
  std::string out = "\"";
  for (size_t i = 0;; ++i) {
    size_t k = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++k;
      ++i;
    }
    if (i == argument.size()) {
      out.append(2 * k, '\\');  // before the closing quote
      break;
    }
    if (argument[i] == '"') {
      out.append(2 * k + 1, '\\');
    } else {
      out.append(k, '\\');
    }
    out += argument[i];
  }
  return out + "\"";
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& a : arguments) line += (line.empty() ? "" : " ") + QuoteArgument(a);
  return line;
}

std::unique_ptr<ChildProcess> StartCommandLine(Agent& agent, const std::string& command_line,
                                               const StartOptions& options) {
  const std::vector<std::string> argv = SplitCommandLine(command_line);
  std::error_code ec;
  std::unique_ptr<ChildProcess> child;
  if (argv.empty()) {
    ec = std::make_error_code(std::errc::invalid_argument);
  } else {
    // No shell is involved; the first word is the program and the rest are its arguments.
    child = agent.processes().Start(argv[0], {argv.begin() + 1, argv.end()}, options, ec);
  }
  if (!child)
    agent.log.LogDebug("Cannot start " + (argv.empty() ? command_line : argv[0]) + ": " + ec.message());
  return child;
}

bool N_Execute(Agent& agent, const std::string& executable_text, const std::string& parameters, bool hidden,
               const std::string& title1, const std::string& title2,
               const std::vector<std::string>& extra_env) {
  Log& log = agent.log;
  const std::string executable = CollapseDoubleBackslashes(executable_text);
  log.LogDebug("N_Execute " + executable + " " + parameters);
  log.LogDebugExtended("N_Execute Started " + executable + " " + parameters);
  const StartOptions options{extra_env, "", hidden};
  // Text that starts with a quote is taken as already quoted. An empty executable is not quoted
  // either, so the first parameter becomes the program.
  const bool quoted = executable.empty() || executable[0] == '"';
  const std::string command_line = (quoted ? executable : QuoteArgument(executable)) + " " + parameters;
  log.LogDebugExtended("Title1=" + title1 + " Title2=" + title2);

  Wait wait(agent, title1, title2);
  // kDontWait and empty titles skip the check for an already open window.
  const bool by_window = (!title1.empty() || !title2.empty()) && title1 != kDontWait;
  if (by_window) {
    agent.ui().Pump();
    agent.clock().Sleep(std::chrono::milliseconds(10));
    std::string open_title;
    // A window that already matches could not be told apart from the new program's window, so the
    // run gives up with message 1.
    if (wait.MatchingWindow(&open_title)) {
      log.LogDebug("N_Execute: a matching window is already open: " + PrintableTitle(open_title));
      GiveUp(agent, NumberedMessage(agent.lang, 1));
    }
  }

  log.LogDebugExtended("Before CreateProcess");
  std::unique_ptr<ChildProcess> child = StartCommandLine(agent, command_line, options);
  log.LogDebugExtended("After CreateProcess");
  const double start = agent.clock().CounterSeconds();
  // A request made before this program was there is not about it.
  agent.ui().TakeDoneRequest();

  const std::string extension = DocumentExtension(agent.session.strFilename);
  const std::string lock_file_only = ";" + agent.settings.ReadSetting("ExtensionsLockFileOnly") + ";";
  // The session flag, or an extension listed in ExtensionsLockFileOnly, skips the process and
  // window waits; the minimum time below still applies.
  if (!agent.session.NoProcessWait && lock_file_only.find(";" + extension + ";") == std::string::npos) {
    log.LogDebugExtended("Waiting on process");
    if (title1.empty() && title2.empty()) {
      // A program that failed to start leaves nothing to wait for here.
      if (child) wait.ForProcess(*child);
    } else if (title1 != kDontWait) {
      wait.ForWindow();
    }
  }
  wait.MinimumTime(start);
  log.LogDebugExtended("N_Execute Ended " + executable + " " + parameters);
  // True when the program started, whatever the waits did.
  return child != nullptr;
}

bool RunThroughShell(Agent& agent, const std::string& command, const std::string& title1,
                     const std::string& title2) {
  // The whole command is one argument to sh -c, and the process runs hidden.
  return N_Execute(agent, "/bin/sh", "-c " + QuoteArgument(command), true, title1, title2);
}

bool OpenWithDefaultApplication(Agent& agent, const std::string& path, const std::string& title1,
                                const std::string& title2) {
  const std::vector<std::string> command = agent.desktop().DefaultApplicationCommand(path);
  if (command.empty()) {
    agent.log.LogDebug("No application is set up to open " + path);
    agent.ui().MessageBox(agent.lang.LangText("Er is geen programma ingesteld om dit document te openen:\n",
                                              "No application is set up to open this document:\n") +
                          path);
    return false;
  }
  // N_Execute quotes command[0] unless it starts with a quote; the remaining words are quoted one
  // by one.
  return N_Execute(agent, command[0], JoinArguments({command.begin() + 1, command.end()}), true, title1,
                   title2);
}

std::string ShortPath(Agent& agent, const std::string& path) {
  // Existence is checked on the ToFsPath form, but the text is returned as given.
  return agent.files().Exists(ToFsPath(path)) ? path : std::string();
}

}  // namespace tessary
