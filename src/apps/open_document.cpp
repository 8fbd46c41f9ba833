/*
 * Opens one document in a named or default application and blocks until the user is done with it.
 * Execute checks and builds the path and holds the document against writes while viewing. It
 * launches through N_Execute or OpenWithDefaultApplication, using window titles from TitlesFor,
 * then drops its hold and calls WaitForFileToUnlock. That wait polls for the OpenOffice lock file
 * named by GetOOLockfile and for exclusive access through ProbeExclusive.
 */
#include "apps/open_document.h"

#include <memory>

#include "apps/application_lookup.h"
#include "apps/process_launch.h"
#include "base/paths.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "files/working_folder.h"
#include "gateway/server_log.h"

namespace tessary {
namespace {

struct Titles {
  std::string title1, title2;
};

// AutoVue is waited for through a window whose title holds both texts. Word, and Excel when
// editing, get kDontWait, so N_Execute skips its own wait. Every other name gets empty titles,
// which means waiting for the process.
Titles TitlesFor(const std::string& name, bool view) {
  if (name == "avwin.exe") return {"AutoVue Professional for Windows", ".dwg"};
  if (name == "winword.exe" || (name == "excel.exe" && !view)) return {kDontWait, ""};
  return {};
}

bool IsLocalCommand(const std::string& command) {
  return command == "edit_local" || command == "view_local";
}

std::string Parameters(const std::string& name, const std::string& path, bool view) {
  // Only the name "excel.exe-thb" adds "/r" when viewing; plain "excel.exe" is kept read-only
  // through the file attribute in Execute instead.
  if (name == "excel.exe-thb" && view) return "/r " + QuoteArgument(path);
  return QuoteArgument(path);
}

enum class Probe { kFree, kHeld, kGone };

// One exclusive open of the document.
Probe ProbeExclusive(Agent& agent, const std::string& path) {
  std::error_code ec;
  if (agent.files().Open(path, OpenMode::kExclusiveRead, ec)) return Probe::kFree;
  // A sharing violation means another program still has the file. Any other failure counts as
  // gone, which ends the wait.
  if (ec == SharingViolation()) return Probe::kHeld;
  agent.log.LogDebug("WaitForFileToUnlock: " + path + " cannot be opened: " + DescribeIoError(ec));
  return Probe::kGone;
}

}  // namespace

std::string GetOOLockfile(Agent& agent, const std::string& path) {
  agent.log.LogDebugExtended("GetOOLockfile Started");
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) cut = i + 1;
  }
  std::string lock_file = path.substr(0, cut) + ".~lock." + path.substr(cut) + "#";
  agent.log.LogDebugExtended("UGetOOLockfile Ended");
  return lock_file;
}

void WaitForFileToUnlock(Agent& agent, const std::string& path) {
  Log& log = agent.log;
  log.LogDebugExtended("WaitForFileToUnlock Started");
  const std::string lock_file = GetOOLockfile(agent, path);
  Delay(agent, 1000);
  bool told_lock_file = false;
  // There is no time limit: the loop returns only when the file is gone, cannot be opened, or is
  // free on two probes 500 ms apart.
  while (true) {
    Delay(agent, 500);
    if (!agent.files().Exists(path)) {
      log.LogDebug("WaitForFileToUnlock: " + path + " is no longer there");
      break;
    }
    if (agent.files().Exists(lock_file)) {
      // This is logged once per wait, though the check repeats every 500 ms.
      if (!told_lock_file) log.LogDebug("WaitForFileToUnlock: waiting while " + lock_file + " exists");
      told_lock_file = true;
      continue;
    }
    Probe first = ProbeExclusive(agent, path);
    if (first == Probe::kGone) break;
    if (first == Probe::kHeld) {
      Delay(agent, 500);
      continue;
    }
    Delay(agent, 500);
    Probe second = ProbeExclusive(agent, path);
    if (second != Probe::kHeld) break;
    Delay(agent, 500);
  }
  log.LogDebugExtended("WaitForFileToUnlock Ended");
}

void Execute(Agent& agent, const std::string& name, const std::string& document, bool view,
             const std::string& command) {
  Log& log = agent.log;
  log.LogDebugExtended("Execute Started");
  LogToServer(agent, "In transferagent Execute Started");
  const Titles titles = TitlesFor(name, view);
  // Local commands carry a full path and skip the relative-name check.
  if (!IsLocalCommand(command) && !IsSafeRelativeName(document)) {
    throw SessionError(agent.lang.LangText("Ongeldige documentnaam: ", "Invalid document name: ") + document);
  }
  const std::string path = ToFsPath(
      IsLocalCommand(command) ? document : GetWorkingFolder(agent) + CollapseDoubleBackslashes(document));

  // While viewing, the agent itself holds the document so that nobody can write to it.
  std::unique_ptr<File> held;
  // PowerPoint inside the working folder is not held. For it, and for Excel, the read-only
  // attribute set below protects the view.
  if (view && (IsLocalCommand(command) || name != "powerpnt.exe")) {
    std::error_code ec;
    held = agent.files().Open(path, OpenMode::kDenyWrite, ec);
    if (!held) {
      throw InOutError(agent.lang.LangText("Het document kan niet worden geopend om te lezen: ",
                                           "The document cannot be opened for reading: ") +
                           path + " (" + DescribeIoError(ec) + ")",
                       ec);
    }
  }

  const std::string tip = agent.lang.LangText("Wachten op ", "Waiting for ") + path;
  // kAutoApplication skips FindApplication, so the status and tray icon are set right before the
  // default application opens.
  if (name == kAutoApplication) {
    SetStatus(agent, "Wachten...", "Waiting...");
    agent.ui().HideToTray(tip);
    OpenWithDefaultApplication(agent, path, titles.title1, titles.title2);
  } else {
    const std::string application = FindApplication(agent, name);
    SetStatus(agent, "Wachten...", "Waiting...");
    agent.ui().HideToTray(tip);
    agent.ui().Pump();
    if (view && (name == "powerpnt.exe" || name == "excel.exe")) {
      std::error_code ec;
      if (!agent.files().SetReadOnly(path, true, ec)) {
        log.LogDebug("Execute: cannot make " + path + " read-only: " + ec.message());
      }
    }
    N_Execute(agent, application, Parameters(name, path, view), false, titles.title1, titles.title2);
  }
  held.reset();  // before the release wait, which could never succeed while we hold it
  WaitForFileToUnlock(agent, path);
  agent.ui().ShowFromTray();
  agent.ui().Pump();
  LogToServer(agent, "In transferagent Execute Ended");
  log.LogDebugExtended("Execute Ended");
}

}  // namespace tessary
