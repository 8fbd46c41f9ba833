#include "scripts/interpreter.h"

#include <algorithm>
#include <optional>

#include "apps/application_lookup.h"
#include "apps/compare.h"
#include "apps/open_document.h"
#include "apps/process_launch.h"
#include "base/exit.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/agent.h"
#include "files/working_folder.h"
#include "scripts/file_commands.h"
#include "scripts/script_paths.h"
#include "transfer/folder_transfer.h"
#include "transfer/lock.h"

namespace tessary {
namespace {

constexpr int kShortestSleepMs = 100;
constexpr int kLongestSleepMs = 10000;
constexpr int kStartRetryMs = 5000;
constexpr int kPrintSettleMs = 2000;
// Shorter folder texts (a drive root, "/home") are never removed.
constexpr size_t kShortestDeletedFolder = 6;

// One step of the script: its number and the parameters that the table holds for it.
class Step {
 public:
  Step(Agent& agent, const std::string& word, int number)
      : agent(agent), word(word), prefix_(std::to_string(number)) {}
  // The pair "<n>_<name>"; "" when the script has none.
  const std::string& Param(const char* name) const { return agent.script.Lookup(prefix_ + "_" + name); }
  // The pair "<n>line": the command line of "dos", named without an underscore.
  const std::string& Line() const { return agent.script.Lookup(prefix_ + "line"); }

  Agent& agent;
  const std::string& word;

 private:
  std::string prefix_;
};

// A document of "start" or "shellexecute_*": its prefixes replaced, then its short form (which is
// empty when it does not exist) without a final separator. `resolved` gets the path before that.
std::optional<std::string> ResolveDocument(Step& step, bool with_selected, std::string* resolved = nullptr) {
  const std::optional<std::string> path =
      ResolveScriptPath(step.agent, step.Param("doc"), step.word, with_selected);
  if (!path) return std::nullopt;
  if (resolved != nullptr) *resolved = *path;
  std::string document = ShortPath(step.agent, *path);
  if (document.size() > 1 && IsSeparator(document.back())) {
    document = ShortCopy(document, 1, static_cast<int>(CharacterCount(document)) - 1);
  }
  return document;
}

// A variable of the Windows environment that a script names, in the Linux form of the desktop.
std::string WindowsVariable(Agent& agent, const std::string& lower_name) {
  if (lower_name == "appdata") return AppDataFolder(agent);
  if (lower_name == "tmp" || lower_name == "temp") return TmpFolder(agent);
  if (lower_name == "userprofile") return agent.env().Get("HOME").value_or("");
  // Windows finds variables whatever their case; here they are mostly upper case.
  if (auto value = agent.env().Get(lower_name)) return *value;
  std::string upper = lower_name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return agent.env().Get(upper).value_or("");
}

// "%NAME%rest": the variable's value followed by the rest. Without a closing "%" the whole text
// after the first names the variable, and that text follows the value again.
std::string ExpandStartFolder(Agent& agent, const std::string& text) {
  const std::string rest = text.substr(1);
  const size_t close = rest.find('%');
  const std::string name = close == std::string::npos ? rest : rest.substr(0, close);
  const std::string after = close == std::string::npos ? rest : rest.substr(close + 1);
  return WindowsVariable(agent, AsciiLower(name)) + after;
}

// The shell's verbs on a document, without waiting: "open" (or none) is the default application of
// its type, "print" the system's print spooler.
void ShellVerb(Step& step, const std::string& operation, const std::string& document, bool hidden) {
  Agent& agent = step.agent;
  if (!step.Param("params").empty()) {
    agent.log.LogDebug(step.word + ": parameters are not passed to a document: " + step.Param("params"));
  }
  if (document.empty()) {
    agent.log.LogDebug(step.word + ": no document " + step.Param("doc"));
    return;
  }
  StartOptions options;
  options.hidden = hidden;
  if (operation == "print") {
    // A name that starts with "-" must not read as an option.
    StartCommandLine(agent, JoinArguments({"lp", document.front() == '-' ? "./" + document : document}),
                     options);
    return;
  }
  if (!operation.empty() && operation != "open" && operation != "explore") {
    agent.log.LogDebug(step.word + ": the operation " + operation + " is not supported");
    return;
  }
  const std::vector<std::string> command = agent.desktop().DefaultApplicationCommand(document);
  if (command.empty()) {
    agent.log.LogDebug(step.word + ": no application is set up to open " + document);
    return;
  }
  StartCommandLine(agent, JoinArguments(command), options);
}

void ShellExecuteHide(Step& step) {
  std::string resolved;
  const std::optional<std::string> document = ResolveDocument(step, false, &resolved);
  if (!document) return;
  const std::string& operation = step.Param("operation");
  ShellVerb(step, operation, *document, true);
  if (operation != "print") return;
  Agent& agent = step.agent;
  // The spooler takes its copy meanwhile; then the printed copy no longer counts as synchronised.
  agent.clock().Sleep(std::chrono::milliseconds(kPrintSettleMs));
  agent.log.LogLine("weggegooid check doc=" + resolved + "_check operation=" + operation);
  if (HoldsUnsentEdits(agent, resolved)) {
    agent.log.LogLine("The check file of " + resolved + " stays: its edits have not reached the server");
    return;
  }
  std::error_code ignored;
  agent.files().Remove(resolved + "_check", ignored);
}

void ShellExecuteShowMax(Step& step) {
  if (const std::optional<std::string> document = ResolveDocument(step, false)) {
    ShellVerb(step, step.Param("operation"), *document, false);
  }
}

void Start(Step& step) {
  Agent& agent = step.agent;
  const std::optional<std::string> document = ResolveDocument(step, true);
  if (!document) return;
  if (document->empty()) {
    agent.log.LogDebug("start: no document " + step.Param("doc"));
    return;
  }
  std::string title1 = step.Param("title1");
  if (title1 == "doc") title1 = *document;
  if (title1.empty()) title1 = kDontWait;
  const std::string& title2 = step.Param("title2");
  SetStatus(agent, "Wachten...", "Waiting...");
  HideProgressWindow(agent, agent.lang.LangText("Wachten op ", "Waiting for ") + *document);
  if (agent.settings.ReadSetting("QuotedDownloadPath") == "yes") {
    agent.log.LogDebug("start: the document reaches the application as one argument; no quotes are needed");
  }
  try {
    OpenWithDefaultApplication(agent, *document, title1, title2);
  } catch (const SessionError& error) {
    agent.log.LogDebug("start: " + std::string(error.what()) + "; once more in five seconds");
    Delay(agent, kStartRetryMs);
    OpenWithDefaultApplication(agent, *document, title1, title2);
  }
  ShowProgressWindow(agent);
  agent.ui().Pump();
}

void Compare(Step& step) {
  ExecuteCompare(step.agent, step.Param("executable"), step.Param("dir1") + step.Param("file1"),
                 step.Param("dir2") + step.Param("file2"));
}

void Caption(Step& step) {
  step.agent.ui().SetStatus(step.Param("message"));
  step.agent.ui().Pump();
}

void Hide(Step& step) {
  HideProgressWindow(step.agent, step.Param("message"));
  step.agent.ui().Pump();
}

void Show(Step& step) {
  ShowProgressWindow(step.agent);
  step.agent.ui().Pump();
}

void Sleep(Step& step) {
  // Not a whole number: an error that stops the session.
  const int ms = std::clamp(StrToInt(step.Param("ms")), kShortestSleepMs, kLongestSleepMs);
  Delay(step.agent, ms);
}

void Dos(Step& step) {
  Agent& agent = step.agent;
  RunThroughShell(agent, ReplaceTempPrefix(agent, step.Line()), step.Param("title1"), step.Param("title2"));
}

void ExecuteProgram(Step& step) {
  Agent& agent = step.agent;
  const std::string program = FindApplication(agent, step.Param("executable"));
  N_Execute(agent, program, ReplaceTempPrefix(agent, step.Param("params")), false, step.Param("title1"),
            step.Param("title2"));
}

void ShowMessage(Step& step) {
  step.agent.ui().MessageBox(step.Param("message"));
}

void CopyFile(Step& step) {
  ExecuteCopyFile(step.agent, step.Param("to"), step.Param("from"), true);
}

void CopyDir(Step& step) {
  ExecuteCopyDir(step.agent, step.Param("to"), step.Param("from"));
}

void DeleteDir(Step& step) {
  const std::string& folder = step.Param("dir");
  if (CharacterCount(folder) >= kShortestDeletedFolder) ExecuteDeleteDirectory(step.agent, folder);
}

void Ask(Step& step) {
  if (step.agent.ui().Confirm(step.Param("message"))) return;
  step.agent.log.LogDebug("ask: not confirmed, the script ends here");
  throw ProcessExit{kExitOk};
}

void Download(Step& step) {
  ExecuteDownload(step.agent, step.Param("dir"), step.Param("file"), step.Param("subs"));
}

void Upload(Step& step) {
  ExecuteUpload(step.agent, step.Param("dir"), step.Param("file"), step.Param("subs"));
}

void LocalUpload(Step& step) {
  ExecuteLocalUpload(step.agent, step.Param("server"), step.Param("sourcedir"), step.Param("file"),
                     step.Param("subs"));
}

void LockFolder(Step& step) {
  Lock(step.agent, step.Param("dir"));
}

void UnlockFolder(Step& step) {
  Unlock(step.agent, step.Param("dir"));
}

// "view", "edit", "view_local" and "edit_local": the step's word is the command of `Execute`.
void OpenDocument(Step& step) {
  const bool view = step.word == "view" || step.word == "view_local";
  Execute(step.agent, step.Param("executable"), step.Param("dir") + step.Param("file"), view, step.word);
}

void SetSetting(Step& step) {
  Agent& agent = step.agent;
  Settings& settings = agent.settings;
  const std::string& name = step.Param("setting");
  const std::string& value = step.Param("value");
  if (settings.ReadSetting("init") != "yes") {
    settings.WriteSetting("init", "yes");
    settings.WriteDefaultSettings();
  }
  if (IsSecretSetting(name)) agent.log.AddSecret(value);
  settings.WriteSetting(name, value);
}

void SelectDirectoryOrExit(Step& step) {
  Agent& agent = step.agent;
  std::string start = step.Param("startdir");
  if (start.empty()) start = ".";
  if (start.front() == '%') start = ExpandStartFolder(agent, start);
  const std::optional<std::string> chosen =
      agent.ui().ChooseFolder(step.Param("title"), start, agent.session.SelectedFolder);
  if (!chosen) {
    agent.log.LogDebug("selectdirectoryorexit: cancelled, the script ends here");
    throw ProcessExit{kExitOk};
  }
  agent.session.SelectedFolder = *chosen;
}

struct Command {
  const char* word;
  void (*run)(Step&);
};

// In the order in which the words are tested; each word once, compared exactly.
constexpr Command kCommands[] = {
    {"compare", Compare},
    {"shellexecute_hide", ShellExecuteHide},
    {"shellexecute_showmax", ShellExecuteShowMax},
    {"start", Start},
    {"caption", Caption},
    {"hide", Hide},
    {"show", Show},
    {"sleep", Sleep},
    {"dos", Dos},
    {"execute", ExecuteProgram},
    {"showmessage", ShowMessage},
    {"copyfile", CopyFile},
    {"copydir", CopyDir},
    {"deletedir", DeleteDir},
    {"ask", Ask},
    {"download", Download},
    {"upload", Upload},
    {"localupload", LocalUpload},
    {"lock", LockFolder},
    {"unlock", UnlockFolder},
    {"view", OpenDocument},
    {"edit", OpenDocument},
    {"view_local", OpenDocument},
    {"edit_local", OpenDocument},
    {"setsetting", SetSetting},
    {"selectdirectoryorexit", SelectDirectoryOrExit},
};

}  // namespace

void ExecuteAdvanced(Agent& agent) {
  agent.log.LogDebugExtended("ExcecuteAdvanded Started");
  for (int n = 1; n <= kLastScriptStep; ++n) {
    const std::string& word = agent.script.Lookup(std::to_string(n) + "_command");
    if (!word.empty()) ExecuteCommand(agent, word, n);
  }
  agent.log.LogDebugExtended("ExecuteAdvanced Ended");
}

void ExecuteCommand(Agent& agent, const std::string& word, int number) {
  const std::string step_text = word + " " + std::to_string(number);
  agent.log.LogDebug("Before ExecuteCommand " + step_text);
  agent.log.LogDebugExtended("Before ExecuteCommand " + step_text);
  for (const Command& command : kCommands) {
    if (word != command.word) continue;
    Step step(agent, word, number);
    command.run(step);
    break;
  }
  agent.log.LogDebugExtended("After ExecuteCommand " + step_text);
  agent.log.LogDebug("After ExecuteCommand " + step_text);
}

}  // namespace tessary
