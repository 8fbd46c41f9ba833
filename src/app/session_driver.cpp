#include "app/session_driver.h"

#include "app/command_line.h"
#include "app/configuration.h"
#include "app/form1.h"
#include "app/handover.h"
#include "app/link_guard.h"
#include "app/load_test.h"
#include "app/new_document.h"
#include "app/round_trip.h"
#include "app/url_decode.h"
#include "base/exit.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/agent.h"
#include "files/working_folder.h"
#include "gateway/address_check.h"
#include "scripts/script_source.h"
#include "transfer/lock.h"

namespace tessary {
namespace {

// Commands whose slot 5 is the user's session key.
bool CarriesSessionKey(const std::string& command) {
  return command == "edit" || command == "view" || command == "edit_local" || command == "view_local" ||
         command == "advanced";
}

bool IsDocumentCommand(const std::string& command) {
  return command == "edit" || command == "view" || command == "edit_local" || command == "view_local";
}

void CaptureCommandLine(Agent& agent) {
  Log& log = agent.log;
  // Capture before logging the parameters, so that their lines already show the key masked.
  std::exception_ptr capture_error;
  ParameterSlots& slots = agent.session.slots;
  try {
    CaptureSlots(agent.args(), slots);
  } catch (const SessionError&) {
    capture_error = std::current_exception();
  }
  if (CarriesSessionKey(slots[3])) log.AddSecret(slots[5]);
  // Slot 5 is the session key of most commands; its parameter line is masked whatever the command.
  for (size_t i = 0; i < agent.args().size(); ++i) {
    log.LogLine("Parameter " + std::to_string(i) + " = " + MaskedParameter(agent.args(), i, 5));
  }
  if (capture_error) std::rethrow_exception(capture_error);
}

// Fills the session from the slots of a document command and decodes its names.
void AssignDocumentSlots(Agent& agent) {
  SessionState& s = agent.session;
  const ParameterSlots& slot = s.slots;
  s.strServer = slot[4];
  s.strSessionkey = slot[5];
  s.strExecutable = slot[6];
  s.strIncludeSubs = slot[7];
  s.strPath = ReplaceAll(slot[8], "/", "\\");
  s.strFilename = slot[9];
  s.strCompress = slot[10];
  s.NoProcessWait = slot[11] == "npw";

  if (s.strCommand == "edit_local" || s.strCommand == "view_local") {
    const std::string decoded = UrlDecode(agent, s.strPath);
    // Positions and lengths in characters, as ShortCopy counts them.
    const size_t bar = decoded.find("||");
    const int p = bar == std::string::npos ? 0 : static_cast<int>(CharacterCount(decoded.substr(0, bar))) + 1;
    s.strPath = ShortCopy(decoded, 1, p - 1);
    s.strLocalPath = ShortCopy(decoded, p + 2, static_cast<int>(CharacterCount(decoded)) - p + 1);
    s.strFilename = UrlDecode(agent, s.strFilename);
  } else if (!s.strPath.empty() && s.strPath[0] == '%') {
    s.strPath = UrlDecode(agent, s.strPath);
  }
  s.strPath = ReplaceAll(s.strPath, "*", " ");
  s.strFilename = ReplaceAll(s.strFilename, "*", " ");

  // Names from outside must not lead out of the working folder.
  for (const std::string* name : {&s.strPath, &s.strFilename}) {
    if (!IsSafeRelativeName(*name)) {
      throw SessionError(
          agent.lang.LangText("Ongeldige naam op de opdrachtregel: ", "Invalid name on the command line: ") +
          *name);
    }
  }

  agent.log.LogDebug("Command line: strCommand=" + s.strCommand + " strServer=" + s.strServer +
                     " strSessionkey=" + s.strSessionkey + " strExecutable=" + s.strExecutable +
                     " strIncludeSubs=" + s.strIncludeSubs + " strPath=" + s.strPath +
                     " strFilename=" + s.strFilename);
}

// The unlock check and the end of the application, reached by every dispatched command.
void FinalSteps(Agent& agent) {
  SessionState& s = agent.session;
  if (s.strCommand == "edit" || s.strCommand == "edit_local") {
    agent.log.LogProfile("Before Unlock");
    Unlock(agent, s.strPath);
    agent.log.LogProfile("After Unlock");
  }
  agent.ui().Quit(kExitOk);
}

}  // namespace

void DoItAll(Agent& agent) {
  Log& log = agent.log;
  SessionState& s = agent.session;
  log.LogDebugExtended("DoItAll Started");
  for (const char* name : {"DebugExtended", "IPBasedHosting", "QuotedDownloadPath", "RetryAfterCompare",
                           "ServerSideLog", "TooSmallVerificationExtensions"}) {
    const std::string value = agent.settings.ReadSetting(name);
    if (!value.empty()) log.LogDebug(std::string(name) + ": " + value);
  }
  CaptureCommandLine(agent);
  // Before anything reaches the server a link names: its address check, a self-update from it.
  GuardLinkStart(agent);

  s.strServer = s.slots[4];
  s.HostIsIPv4 = checkIPv4(agent);
  HandOverToNewerProgram(agent);
  MoveWorkingFolder(agent);

  s.strCommand = s.slots[3];
  if (s.strCommand == "edit" || s.strCommand == "view") agent.ui().SetProgressBarVisible(true);
  s.ProgressPhase = 1;
  if (s.strCommand == "n-office") NewDocument(agent);

  s.strServerBuild = s.slots[2];
  if (s.strServerBuild.empty()) {
    // Configuration mode: the progress window stays off-screen while the dialog is open, and
    // closing the dialog ends the run.
    agent.ui().SetWindowLeft(kOffScreenLeft);
    agent.ui().SetWindowVisible(true);
    ShowConfigurationDialog(agent);
    log.LogDebugExtended("DoItAll Ended");
    return;
  }

  agent.ui().SetWindowLeft(kOnScreenLeft);
  agent.ui().SetWindowVisible(true);
  s.ServerBuild = StrToInt(s.strServerBuild);
  s.strCommand = s.slots[3];
  if (s.strCommand.compare(0, 8, "loadtest") == 0) {
    LoadTest(agent, true);
  } else if (s.strCommand == "advanced") {
    s.strServer = s.slots[4];
    s.strSessionkey = s.slots[5];
    s.strCompress = s.slots[6];
    DoAdvanced(agent);
  } else if (s.strCommand == "localadvanced") {
    s.strScriptFile = s.slots[4];
    DoLocalAdvanced(agent);
  } else if (IsDocumentCommand(s.strCommand)) {
    AssignDocumentSlots(agent);
    RoundTrip(agent);
  }
  FinalSteps(agent);
  log.LogDebugExtended("DoItAll Ended");
}

}  // namespace tessary
