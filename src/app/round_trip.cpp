#include "app/round_trip.h"

#include <set>
#include <string>
#include <vector>

#include "apps/open_document.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "files/working_folder.h"
#include "gateway/progress.h"
#include "transfer/download.h"
#include "transfer/folder_transfer.h"
#include "transfer/listing.h"
#include "transfer/local_copy.h"
#include "transfer/lock.h"
#include "transfer/md5.h"
#include "transfer/upload.h"
#include "transfer/verification.h"

namespace tessary {
namespace {

// Runs `call` between the profile lines "Before <step>" and "After <step>".
template <typename Call>
void Profiled(Agent& agent, const std::string& step, Call&& call) {
  agent.log.LogProfile("Before " + step);
  call();
  agent.log.LogProfile("After " + step);
}

std::string DocumentName(const SessionState& s) {
  return s.strPath + s.strFilename;
}

bool FolderMode(const Agent& agent) {
  return IsFolderMode(agent.session.strIncludeSubs);
}

// The working copy from the server, unless the copy there holds edits that never reached it.
void BringWorkingCopy(Agent& agent) {
  const std::string document = DocumentName(agent.session);
  if (!CheckCheck(agent, document)) return;
  if (FolderMode(agent)) {
    Profiled(agent, "RemoteDir", [&] { RemoteDir(agent, false); });
    const std::vector<std::string> listed = agent.remote_files.RemoteNames();
    for (const std::string& name : listed) Profiled(agent, "Download", [&] { Download(agent, name); });
  } else {
    Profiled(agent, "RemoteDir", [&] { RemoteDir(agent, true); });
    Profiled(agent, "Download", [&] { Download(agent, document); });
  }
  WriteCheckFile(agent, document);
}

void OpenAndWait(Agent& agent) {
  const SessionState& s = agent.session;
  const std::string& command = s.strCommand;
  const bool local = command == "edit_local" || command == "view_local";
  const bool view = command == "view" || command == "view_local";
  if (command == "edit_local") {
    // What the server holds before the user starts: the change test compares with it afterwards.
    RemoteDir(agent, !FolderMode(agent));
    agent.remote_files.TakeDigestSnapshot();
  }
  const std::string file = local ? s.strLocalPath + s.strFilename : DocumentName(s);
  Profiled(agent, "Execute", [&] { Execute(agent, s.strExecutable, file, view, command); });
}

// True when the listing made before the user opened the document already names the copy as it is
// now: the document is unchanged and there is nothing to verify.
bool UnchangedSinceListing(Agent& agent) {
  const std::string document = DocumentName(agent.session);
  const RemoteFileTable& table = agent.remote_files;
  std::string local_digest;
  bool unchanged = false;
  for (int i = 0; i < table.RemoteCount(); ++i) {
    if (table.RemoteNames()[i] != document) continue;
    if (local_digest.empty()) local_digest = N_MD5(agent, LocalCopyPath(agent, document));
    if (local_digest == table.RemoteDigests()[i]) {
      agent.log.LogDebug("Skip uploadverification " + document);
      unchanged = true;
    }
  }
  return unchanged;
}

// Uploads what the user changed, proves it by the server's digests, then keeps or removes the copy.
void SendBack(Agent& agent) {
  SessionState& s = agent.session;
  const std::string document = DocumentName(s);
  const bool folder = FolderMode(agent);
  ListLocalFiles(agent);
  const std::vector<std::string> sent = folder ? agent.remote_files.LocalFiles() : std::vector{document};
  for (const std::string& name : sent) Profiled(agent, "Upload", [&] { Upload(agent, name); });

  s.ProgressPhase = 3;
  s.ProgressSteps = 0;
  ProgressVerify(agent, false);
  std::set<std::string> verified;
  // An unchanged document proves nothing about the other files of a folder: once anything was
  // sent, it is verified.
  if (s.ChangedFiles == 0 && UnchangedSinceListing(agent)) {
    verified.insert(document);
  } else {
    Profiled(agent, "RemoteDir", [&] { RemoteDir(agent, !folder); });
    const std::vector<std::string> compared =
        folder ? agent.remote_files.LocalFiles() : std::vector{document};
    for (const std::string& name : compared) {
      Profiled(agent, "Compare", [&] { CompareWithRetry(agent, name); });
      verified.insert(name);
    }
  }
  ProgressVerify(agent, false);

  if (agent.settings.ReadSetting("Caching") == "no") {
    DeleteVerifiedCopies(agent, verified);
  } else {
    WriteCheckFile(agent, document);
  }
}

// Removes a viewed copy; one that the viewer left read-only is made writable first.
void DeleteViewedCopy(Agent& agent, const std::string& name, const std::string& shown_name) {
  const std::string path = LocalCopyPath(agent, name);
  agent.log.LogDebug("Deleting local file " + GetWorkingFolder(agent) + name);
  std::error_code ec;
  if (agent.files().Remove(path, ec)) return;
  if (agent.files().IsReadOnly(path)) {
    ClearAttributes(agent.files(), path);
    agent.files().Remove(path, ec);
  } else {
    agent.log.LogDebug("File (" + shown_name + ") cannot be deleted and is not readonly..");
  }
}

void TidyAfterViewing(Agent& agent) {
  const SessionState& s = agent.session;
  if (s.KeptLocalCopy) return;
  if (agent.settings.ReadSetting("Caching") != "no") {
    WriteCheckFile(agent, DocumentName(s));
    return;
  }
  if (!FolderMode(agent)) {
    DeleteViewedCopy(agent, DocumentName(s), s.strFilename);
    return;
  }
  ListLocalFiles(agent);
  const std::vector<std::string> local = agent.remote_files.LocalFiles();
  for (const std::string& name : local) DeleteViewedCopy(agent, name, name);
}

// True when a digest the server lists now differs, position by position, from the snapshot.
bool ServerCopyChanged(Agent& agent) {
  RemoteDir(agent, !FolderMode(agent));
  const RemoteFileTable& table = agent.remote_files;
  for (int i = 0; i < table.RemoteCount(); ++i) {
    if (table.RemoteDigests()[i] != table.DigestSnapshot(i)) return true;
  }
  return false;
}

}  // namespace

void RoundTrip(Agent& agent) {
  SessionState& s = agent.session;
  const std::string command = s.strCommand;
  if (command == "edit" || command == "edit_local") Profiled(agent, "lock", [&] { Lock(agent, s.strPath); });
  if (command == "edit" || command == "view") BringWorkingCopy(agent);
  OpenAndWait(agent);
  SetStatus(agent, "Analyseren...", "Analyzing...");

  bool changed = false;
  if (command == "edit") SendBack(agent);
  if (command == "view") TidyAfterViewing(agent);
  if (command == "edit_local") changed = ServerCopyChanged(agent);
  if (s.ChangedFiles != 0 || changed) Profiled(agent, "Signal", [&] { SignalIndex(agent); });
}

}  // namespace tessary
