#include "transfer/verification.h"

#include "base/exit.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "settings/messages.h"
#include "transfer/listing.h"
#include "transfer/local_copy.h"
#include "transfer/lock.h"
#include "transfer/md5.h"
#include "transfer/upload.h"

namespace tessary {
namespace {

constexpr int kDigestMismatch = 8;
constexpr int kNotListed = 9;

void StartComparing(Agent& agent, const std::string& name) {
  SetStatus(agent, "Controleren...", "Verifying...");
  agent.log.LogDebug("compare " + name);
  agent.log.LogDebugExtended("Comparing " + name);
}

// The local copy against the first listed entry with that name: 0 when equal, else the error number.
int Verify(Agent& agent, const std::string& name) {
  const RemoteFileTable& table = agent.remote_files;
  for (int i = 0; i < table.RemoteCount(); ++i) {
    // Listed names and the agent's own names are both UTF-8 text on this system, so a name the server
    // sends in UTF-8 matches as it is.
    if (table.RemoteNames()[i] != name) continue;
    const std::string local_digest = N_MD5(agent, LocalCopyPath(agent, name));
    const std::string& remote_digest = table.RemoteDigests()[i];
    if (local_digest == remote_digest) return 0;
    agent.log.LogDebug("compare failed: (" + local_digest + ") (" + remote_digest + ")");
    return kDigestMismatch;
  }
  agent.log.LogDebug("not found");
  return kNotListed;
}

}  // namespace

std::string CheckFileName(const std::string& name) {
  return name + "_check";
}

void Compare(Agent& agent, const std::string& name) {
  StartComparing(agent, name);
  if (const int error = Verify(agent, name); error != 0) GiveUp(agent, NumberedMessage(agent.lang, error));
}

void CompareWithRetry(Agent& agent, const std::string& name) {
  StartComparing(agent, name);
  const int error = Verify(agent, name);
  if (error == 0) return;
  if (agent.settings.ReadSetting("RetryAfterCompare") != "yes")
    GiveUp(agent, NumberedMessage(agent.lang, error));
  Log& log = agent.log;
  log.LogProfile("Before Upload Retry");
  Upload(agent, name);
  log.LogProfile("After Upload Retry");
  log.LogProfile("Before RemoteDir Retry");
  RemoteDir(agent, agent.session.strIncludeSubs != "true");
  log.LogProfile("After RemoteDir Retry");
  log.LogProfile("Before Compare Retry");
  Compare(agent, name);
  log.LogProfile("After Compare Retry");
}

void WriteCheckFile(Agent& agent, const std::string& name) {
  const std::string path = LocalCopyPath(agent, name);
  N_WriteFile(agent, LocalCopyPath(agent, CheckFileName(name)), N_MD5(agent, path));
}

bool CheckCheck(Agent& agent, const std::string& name) {
  Log& log = agent.log;
  log.LogDebugExtended("CheckCheck Started");
  const std::string path = LocalCopyPath(agent, name);
  const std::string check = N_ReadFile(agent, LocalCopyPath(agent, CheckFileName(name)));
  // The copy itself may be large: only whether it can be read and holds anything matters here.
  const FileReadability copy = N_ProbeReadFile(agent, path);
  if (check == kReadFileFailure || copy == FileReadability::kFailure) {
    UnlockAfterFail(agent);
    // N_ReadFile has told the user why; the copy stays as it is.
    throw ProcessExit{kExitFatal};
  }
  bool download = true;
  if (!check.empty() && copy == FileReadability::kReadable && N_MD5(agent, path) != check) {
    log.LogLine("CheckCheck: " + name + " holds edits that were never uploaded");
    if (agent.settings.ReadSetting("checkuselocalfile") == "yes") {
      if (agent.ui().Confirm(
              agent.lang.LangText("Het lokale bestand is NIET verzonden, lokaal bestand gebruiken?",
                                  "Local file has NOT been uploaded, use local file?"))) {
        agent.session.KeptLocalCopy = true;
        download = false;
      }
    } else {
      agent.ui().MessageBox(
          agent.lang.LangText("Het lokale bestand is NIET verzonden, lokaal bestand wordt gebruikt.",
                              "Local file has NOT been uploaded, local file will be used."));
      agent.session.KeptLocalCopy = true;
      download = false;
    }
  }
  log.LogDebugExtended("CheckCheck Ended");
  return download;
}

}  // namespace tessary
