/*
 * Starts an external drawing viewer on two documents from the working folder. ExecuteCompare
 * checks both names, builds their paths and picks a route by executable name. AutoVue gets a
 * script written beside the documents. Myriad gets copies named l.dwg and r.dwg on its command
 * line. AMView is started without arguments, polled for its window and then sent each path as a
 * DDE command. Every route finds its program through FindApplication.
 */
#include "apps/compare.h"

#include "apps/application_lookup.h"
#include "apps/process_launch.h"
#include "base/exit.h"
#include "base/paths.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "files/working_folder.h"
#include "platform/dde.h"
#include "platform/desktop.h"

namespace tessary {
namespace {

// AMView shows its window within seconds; past this the agent stops looking and tries the
// conversation all the same.
constexpr int kAmViewWindowPasses = 300;  // of 100 ms

// The viewer starts in its own folder, as it expects.
void StartViewer(Agent& agent, const std::string& viewer, const std::string& arguments) {
  StartOptions options;
  options.folder = ParentFolder(viewer);
  StartCommandLine(agent, QuoteArgument(viewer) + arguments, options);
}

bool AmViewWindowOpen(Agent& agent) {
  std::vector<std::string> titles;
  if (!agent.desktop().WindowTitles(titles)) return false;
  for (const auto& title : titles) {
    if (title == kAmViewTitle) return true;
  }
  return false;
}

void CompareInAmView(Agent& agent, const std::string& left, const std::string& right) {
  const std::string viewer = FindApplication(agent, "amview32.exe");
  StartViewer(agent, viewer, "");
  bool open = false;
  // At most 300 passes of 100 ms, about 30 seconds plus pumping time; the loop ends at the first
  // pass that sees the title.
  for (int pass = 0; pass < kAmViewWindowPasses && !open; ++pass) {
    agent.ui().Pump();
    agent.clock().Sleep(std::chrono::milliseconds(100));
    agent.ui().Pump();
    open = AmViewWindowOpen(agent);
  }
  if (!open) agent.log.LogDebug("ExecuteCompare: no window \"" + std::string(kAmViewTitle) + "\" appeared");
  // Left goes before right. The first failed execute shows a message and returns, so right is
  // never sent after a failed left, and no error reaches the caller.
  for (const auto& [topic, path] : {std::pair{"CompareLeft", left}, std::pair{"CompareRight", right}}) {
    std::error_code ec;
    if (!agent.dde().Execute("AMView", topic, path, ec)) {
      agent.log.LogDebug("ExecuteCompare: AMView " + std::string(topic) + " failed: " + ec.message());
      agent.ui().MessageBox(agent.lang.LangText("De tekeningen konden niet aan AMView worden doorgegeven.",
                                                "The drawings could not be handed to AMView."));
      return;
    }
  }
}

}  // namespace

void ExecuteCompare(Agent& agent, const std::string& executable, const std::string& left_name,
                    const std::string& right_name) {
  agent.log.LogDebugExtended("ExecuteCompare Started");
  // Both names are checked before either path is built, so nothing is written or started for a bad
  // pair.
  for (const std::string* name : {&left_name, &right_name}) {
    if (!IsSafeRelativeName(*name)) {
      throw SessionError(agent.lang.LangText("Ongeldige documentnaam: ", "Invalid document name: ") + *name);
    }
  }
  const std::string folder = GetWorkingFolder(agent);
  const std::string left = ToFsPath(folder + left_name);
  const std::string right = ToFsPath(folder + right_name);

  if (executable == "avwin.exe") {
    const std::string script = ToFsPath(folder + "avwin.scr");
    // The script has two lines with CR LF endings and is overwritten on each AutoVue compare.
    N_WriteFile(agent, script, "FILE OPEN " + left + "\r\nCOMPARE " + right);
    StartViewer(agent, FindApplication(agent, "avwin.exe"), " -s " + QuoteArgument(script));
  } else if (executable == "myriad32.exe") {
    const std::string left_content = N_ReadFile(agent, left);
    const std::string right_content = N_ReadFile(agent, right);
    // N_ReadFile has shown its message already.
    if (left_content == kReadFileFailure || right_content == kReadFileFailure) throw ProcessExit{kExitFatal};
    // These are fixed names, so each later Myriad compare overwrites the copies.
    const std::string l = ToFsPath(folder + "l.dwg");
    const std::string r = ToFsPath(folder + "r.dwg");
    N_WriteFile(agent, l, left_content);
    N_WriteFile(agent, r, right_content);
    StartViewer(agent, FindApplication(agent, "myriad32.exe"),
                " /s ( " + QuoteArgument(l) + " , " + QuoteArgument(r) + " )");
  } else if (executable == "amview32.exe") {
    CompareInAmView(agent, left, right);
  }
  agent.log.LogDebugExtended("ExecuteCompare Ended");
}

}  // namespace tessary
