/*
 * Handles n-office. NewDocument takes the document path, the XML path and a delay from slots 5 to
 * 7. It gets an identifier from the server through GiveGUID and checks it before building any
 * folder from it. It then opens the document and copies both files into a local temp folder named
 * by the identifier. Finally it uploads that folder with the stored key, deletes the local copy,
 * reports completion through SignalCompleted and ends the process.
 */
#include "app/new_document.h"

#include "apps/open_document.h"
#include "base/exit.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/agent.h"
#include "gateway/requests.h"
#include "scripts/file_commands.h"
#include "transfer/folder_transfer.h"

namespace tessary {
namespace {

// The identifier becomes a folder name here and on the server, where the folder is then mirrored
// (remote files without a local counterpart are deleted): only one plain name may come back.
bool IsUsableFolderName(const std::string& guid) {
  // An empty name, ".", or a name longer than 255 bytes is refused before any character is
  // examined.
  if (guid.empty() || guid == "." || guid.size() > 255) return false;
  for (const char c : guid) {
    // Control characters, separators and the characters that Windows reserves in file names are
    // refused byte by byte.
    if (static_cast<unsigned char>(c) < 0x20 || IsSeparator(c) || c == ':' || c == '*' || c == '?' ||
        c == '"' || c == '<' || c == '>' || c == '|') {
      return false;
    }
  }
  return IsSafeRelativeName(guid);
}

}  // namespace

std::string GiveGUID(Agent& agent) {
  agent.log.LogDebugExtended("GiveGUID Started");
  agent.session.strServer = agent.settings.ReadSetting("Server");
  std::string guid = N_GetPage(agent, GateUrl(agent), {"command=giveguid"}, false);
  agent.log.LogDebugExtended("GiveGUID Ended");
  return guid;
}

void SignalCompleted(Agent& agent, const std::string& guid) {
  agent.log.LogDebugExtended("SignalCompleted Started");
  SessionState& s = agent.session;
  s.strServer = agent.settings.ReadSetting("Server");
  N_GetPage(agent, GateUrl(agent), {"command=newdocument", "guid=" + guid, "sessionkey=" + s.strSessionkey},
            true);
  agent.log.LogDebugExtended("SignalCompleted Ended");
}

void NewDocument(Agent& agent) {
  SessionState& s = agent.session;
  s.strNewDocument = s.slots[5];
  s.strNewDocumentXml = s.slots[6];
  s.NewDocumentDelay = StrToInt(s.slots[7]);

  const std::string guid = GiveGUID(agent);
  if (!IsUsableFolderName(guid)) {
    // Only the length of the reply is logged, never its text.
    agent.log.LogDebug("GiveGUID: unusable identifier (" + std::to_string(guid.size()) + " bytes)");
    GiveUp(agent, agent.lang.LangText(
                      "De server gaf geen bruikbare naam voor het nieuwe document; er is niets opgeslagen.",
                      "The server gave no usable name for the new document; nothing was stored."));
  }
  Delay(agent, s.NewDocumentDelay);
  Execute(agent, kAutoApplication, s.strNewDocument, false, "edit_local");

  const std::string local_folder = "temp::unknown_sites\\" + guid;
  ExecuteCopyFile(agent, local_folder + "\\document.doc", s.strNewDocument, false);
  ExecuteCopyFile(agent, local_folder + "\\document.xml", s.strNewDocumentXml, false);
  // The Key setting supplies the session key for the upload and the completion signal, and it is
  // registered as a log secret from here on.
  s.strSessionkey = agent.settings.ReadSetting("Key");
  agent.log.AddSecret(s.strSessionkey);
  ExecuteUpload(agent, "\\unknown_sites\\" + guid + "\\", "document.doc", "true");
  ExecuteDeleteDirectory(agent, local_folder);
  SignalCompleted(agent, guid);
  // Ending through ProcessExit skips DoItAll's remaining steps. Timer1Timer turns the exception
  // into the quit code.
  throw ProcessExit{kExitOk};
}

}  // namespace tessary
