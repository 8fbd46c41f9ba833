/*
 * Drives the download and upload commands for one document or a whole folder, working through
 * shared session state. Each command first stores the path, file name and folder flag in the
 * session through SetDocument. It then lists the server folder with RemoteDir, transfers the names
 * one by one, and finally verifies, caches or deletes the local copies. Uploads reset ChangedFiles
 * and count remote deletions in it, and they ask the server to index the document only when it is
 * non-zero. Order matters here: the listings fill the shared remote file table, so RemoteDir and
 * ListLocalFiles must run before the loops that read their names.
 */
#include "transfer/folder_transfer.h"

#include <algorithm>
#include <vector>

#include "core/agent.h"
#include "files/working_folder.h"
#include "gateway/requests.h"
#include "transfer/download.h"
#include "transfer/listing.h"
#include "transfer/local_copy.h"
#include "transfer/upload.h"
#include "transfer/verification.h"

namespace tessary {
namespace {

// Every other function here reads these three session fields, so this must run before any listing
// or transfer of a command.
void SetDocument(Agent& agent, const std::string& path, const std::string& file,
                 const std::string& include_subs) {
  SessionState& s = agent.session;
  s.strIncludeSubs = include_subs;
  s.strPath = path;
  s.strFilename = file;
}

// The parts are joined as they are, with no separator added: path "docs\\" and file "a.doc" give
// "docs\\a.doc".
std::string DocumentName(Agent& agent) {
  return agent.session.strPath + agent.session.strFilename;
}

// The server's reply is discarded, so a refused command goes unnoticed here.
void SendFileCommand(Agent& agent, const std::string& command, const std::string& name) {
  N_GetPage(
      agent, GateUrl(agent),
      {"sessionkey=" + agent.session.strSessionkey, "command=" + command, "file=" + EscapeAmpersand(name)},
      false);
}

// Uploads the document, or in folder mode every local file (the list is filled first either way).
void UploadLocalFiles(Agent& agent) {
  ListLocalFiles(agent);
  if (!IsFolderMode(agent.session.strIncludeSubs)) {
    Upload(agent, DocumentName(agent));
    return;
  }
  const std::vector<std::string> local = agent.remote_files.LocalFiles();
  for (const std::string& name : local) Upload(agent, name);
}

// Lists again and compares what was uploaded; returns the names proven equal on the server (any
// other outcome ends the program).
std::set<std::string> VerifyUploads(Agent& agent) {
  // In single mode the listing names the file too, as ExecuteUpload's first listing did. This
  // fresh listing gives the server's state after the uploads.
  const bool folder = IsFolderMode(agent.session.strIncludeSubs);
  RemoteDir(agent, !folder);
  std::set<std::string> verified;
  const std::vector<std::string> names =
      folder ? agent.remote_files.LocalFiles() : std::vector<std::string>{DocumentName(agent)};
  for (const std::string& name : names) {
    CompareWithRetry(agent, name);
    verified.insert(name);
  }
  return verified;
}

// ChangedFiles is zeroed at the start of each upload command, so only changes made in this run
// trigger indexing.
void SignalIfChanged(Agent& agent) {
  if (agent.session.ChangedFiles != 0) SignalIndex(agent);
}

}  // namespace

void SignalIndex(Agent& agent) {
  SetStatus(agent, "Indexeren...", "Indexing...");
  SendFileCommand(agent, "tessary_signal", DocumentName(agent));
}

bool IsFolderMode(const std::string& include_subs) {
  return include_subs == "true";
}

void ExecuteDownload(Agent& agent, const std::string& path, const std::string& file,
                     const std::string& include_subs) {
  Log& log = agent.log;
  const SessionState& s = agent.session;
  log.LogDebugExtended("ExecuteDownload Started");
  SetDocument(agent, path, file, include_subs);
  log.LogLine("strIncludeSubs=" + s.strIncludeSubs);
  log.LogDebug("ExecuteDownload (" + s.strPath + "," + s.strFilename + "," + s.strIncludeSubs + ")");
  // When CheckCheck answers false, nothing is downloaded and no check file is written.
  if (CheckCheck(agent, DocumentName(agent))) {
    if (IsFolderMode(s.strIncludeSubs)) {
      // Folder mode lists the whole folder and downloads from a copy of its names, one call per
      // name.
      RemoteDir(agent, false);
      const std::vector<std::string> listed = agent.remote_files.RemoteNames();
      for (const std::string& name : listed) Download(agent, name);
    } else {
      RemoteDir(agent, true);
      Download(agent, DocumentName(agent));
    }
    // Written once per command for the document name, in folder mode as well.
    WriteCheckFile(agent, DocumentName(agent));
  }
  log.LogDebugExtended("ExecuteDownload Ended");
}

void ExecuteUpload(Agent& agent, const std::string& path, const std::string& file,
                   const std::string& include_subs) {
  Log& log = agent.log;
  SessionState& s = agent.session;
  log.LogDebugExtended("ExecuteUpload Started");
  SetDocument(agent, path, file, include_subs);
  // Reset here, so only what this run changes counts towards indexing.
  s.ChangedFiles = 0;
  log.LogDebug("ExecuteUpload (" + s.strPath + "," + s.strFilename + "," + s.strIncludeSubs + ")");
  const bool folder = IsFolderMode(s.strIncludeSubs);
  // The deletion pass below also works from this listing, taken before uploading, so files this
  // run uploads for the first time are not in it.
  RemoteDir(agent, !folder);
  UploadLocalFiles(agent);
  if (folder) {
    // The server mirrors the local folder: what the user removed goes there too.
    const std::vector<std::string> listed = agent.remote_files.RemoteNames();
    const std::vector<std::string> local = agent.remote_files.LocalFiles();
    for (const std::string& name : listed) {
      // Example: remote "d\\a" and "d\\b", local "d\\a". Only "d\\b" is deleted, and ChangedFiles
      // becomes 1. The document name itself is always skipped.
      if (name == DocumentName(agent) || std::find(local.begin(), local.end(), name) != local.end()) continue;
      ++s.ChangedFiles;
      SetStatus(agent, "Opschonen...", "Cleaning...");
      SendFileCommand(agent, "delete_file", name);
    }
  }
  const std::set<std::string> verified = VerifyUploads(agent);
  // Any value other than "no", including an empty setting, keeps the local copies and records a
  // check file. Only "no" removes the verified copies.
  if (agent.settings.ReadSetting("Caching") != "no") {
    WriteCheckFile(agent, DocumentName(agent));
  } else {
    DeleteVerifiedCopies(agent, verified);
  }
  SignalIfChanged(agent);
  log.LogDebugExtended("ExecuteUpload Ended");
}

void ExecuteLocalUpload(Agent& agent, const std::string& server, const std::string& path,
                        const std::string& file, const std::string& include_subs) {
  Log& log = agent.log;
  SessionState& s = agent.session;
  log.LogDebugExtended("ExecuteLocalUpload Started");
  SetDocument(agent, path, file, include_subs);
  s.strServer = server;
  s.ChangedFiles = 0;
  // SSL stays on unless the domain's setting is exactly "no".
  s.UseSsl = agent.settings.ReadDomainSetting(s.strServer, "usessl") != "no";
  log.LogDebug("ExecuteLocalUpload (server: " + server + ", path: " + path + ", filename: " + file +
               ", include subs: " + include_subs + ")");
  // Unlike ExecuteUpload, no listing comes before the upload and no remote file is deleted. The
  // verified copies are removed whatever the Caching setting says.
  UploadLocalFiles(agent);
  DeleteVerifiedCopies(agent, VerifyUploads(agent));
  SignalIfChanged(agent);
  log.LogDebugExtended("ExecuteLocalUpload Ended");
}

void DeleteVerifiedCopies(Agent& agent, const std::set<std::string>& verified) {
  // Single mode starts from the document name alone. Folder mode replaces it with a fresh listing,
  // and any file found there that is not in verified is kept.
  std::vector<std::string> names = {DocumentName(agent)};
  if (IsFolderMode(agent.session.strIncludeSubs)) {
    ListLocalFiles(agent);
    names = agent.remote_files.LocalFiles();
  }
  const std::string working_folder = GetWorkingFolder(agent);
  for (const std::string& name : names) {
    if (verified.count(name) == 0) {
      agent.log.LogDebug("Keeping local file " + working_folder + name + ": its upload was not verified");
      continue;
    }
    agent.log.LogDebug("Deleting local file " + working_folder + name);
    std::error_code ignored;  // a copy that cannot be deleted stays
    agent.files().Remove(LocalCopyPath(agent, name), ignored);
  }
}

}  // namespace tessary
