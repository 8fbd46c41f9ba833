#include "scripts/file_commands.h"

#include <algorithm>
#include <set>

#include "apps/process_launch.h"
#include "base/exit.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "files/folders.h"
#include "scripts/script_paths.h"
#include "transfer/md5.h"

namespace tessary {
namespace {

constexpr int kCopyAttempts = 3;
constexpr int kCopyRetryMs = 500;
// The documented range of "DeleteDelay": a larger value would hold the agent for days.
constexpr int kMaxDeleteDelaySeconds = 600;
constexpr const char* kCheckSuffix = "_check";

std::string WithSeparator(const std::string& folder) {
  return !folder.empty() && IsSeparator(folder.back()) ? folder : folder + "/";
}

std::string WithoutSeparator(std::string folder) {
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  return folder;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A path the command cannot do without: refused, it ends the program as a failed copy does.
std::string RequireScriptPath(Agent& agent, const std::string& text, const std::string& who) {
  if (auto path = ResolveScriptPath(agent, text, who)) return *path;
  GiveUp(agent,
         agent.lang.LangText("Het script noemt een ongeldig pad: ", "The script names an invalid path: ") +
             text);
}

// The Windows file mask of the folder functions: "*" any run of characters, "?" one, letters
// without case; "*.*" is every name, with a dot or without.
bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask == "*.*" || mask == "*") return true;
  const std::string n = AsciiLower(name);
  const std::string m = AsciiLower(mask);
  size_t i = 0, j = 0, star = std::string::npos, resume = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == '?' || m[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == '*') {
      star = j++;
      resume = i;
    } else if (star != std::string::npos) {
      j = star + 1;
      i = ++resume;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == '*') ++j;
  return j == m.size();
}

// The working copies in `folder` that hold unsent edits, with their check files: removing them would
// lose the edits that the next run would otherwise offer.
std::set<std::string> UnsentCopies(Agent& agent, const std::string& folder,
                                   const std::vector<DirEntry>& entries) {
  std::set<std::string> names;
  for (const DirEntry& e : entries) names.insert(e.name);
  std::set<std::string> kept;
  for (const DirEntry& e : entries) {
    if (e.is_directory || EndsWith(e.name, kCheckSuffix) || !names.contains(e.name + kCheckSuffix)) continue;
    if (!HoldsUnsentEdits(agent, folder + e.name)) continue;
    agent.log.LogLine("DeleteFiles kept " + folder + e.name + ": its edits have not reached the server");
    kept.insert(e.name);
    kept.insert(e.name + kCheckSuffix);
  }
  return kept;
}

// The pause after each folder removal: "DeleteDelay" + 1 one-second steps, each shown.
void DeleteDelay(Agent& agent) {
  int seconds = 0;
  try {
    seconds = StrToInt(agent.settings.ReadSetting("DeleteDelay"));
  } catch (const ConversionError&) {
    seconds = 0;
  }
  if (seconds <= 0) return;
  seconds = std::min(seconds, kMaxDeleteDelaySeconds);
  for (int i = 0; i <= seconds; ++i) {
    const std::string n = std::to_string(i);
    SetStatus(agent, "Wachten (" + n + ")...", "Waiting (" + n + ")...");
    agent.clock().Sleep(std::chrono::seconds(1));
  }
}

std::string CannotRemove(Agent& agent, const std::string& folder) {
  return agent.lang.LangText("Directory ", "Directory ") + folder + "/" +
         agent.lang.LangText(" kan niet verwijderd worden", " can not be deleted");
}

// `path` is a file-system path that exists or not.
void DeleteDirectory(Agent& agent, const std::string& path) {
  Files& files = agent.files();
  if (ShortPath(agent, path).empty()) return;
  const std::string folder = WithoutSeparator(path);
  std::error_code ec;
  if (files.IsLink(folder)) {
    // The script named a link: it goes, and what it points to stays untouched.
    agent.log.LogLine("ExecuteDeleteDirectory removes the link " + folder + " only");
    if (!files.Remove(folder, ec))
      agent.log.LogLine("ExecuteDeleteDirectory: " + folder + ": " + ec.message());
  } else if (!files.IsDirectory(folder)) {
    // A file is no folder: it stays, as a folder that cannot be removed does.
    agent.log.LogLine("ExecuteDeleteDirectory: " + folder + " is no folder");
    agent.ui().MessageBox(CannotRemove(agent, folder));
  } else {
    // Folders have no read-only attribute that stops a removal; the write bit here would.
    files.SetReadOnly(folder, false, ec);
    DeleteFiles(agent, folder, "*.*");
    // Links were removed with the files above; only real folders are entered.
    for (const DirEntry& entry : files.List(folder + "/", ec)) {
      if (!entry.is_directory) continue;
      const std::string sub = folder + "/" + entry.name;
      agent.log.LogDebugExtended("ExecuteDeleteDirectory Started");
      DeleteDirectory(agent, sub);
      std::error_code ignored;
      files.SetReadOnly(sub, false, ignored);
    }
    if (!files.Remove(folder, ec)) {
      agent.log.LogLine("ExecuteDeleteDirectory: " + folder + " cannot be removed: " + ec.message());
      agent.ui().MessageBox(CannotRemove(agent, folder));
    }
  }
  DeleteDelay(agent);
  agent.log.LogDebugExtended("ExecuteDeleteDirectory Ended");
}

// One level of the folder copy; `destination` and `source` end with a separator.
void CopyTree(Agent& agent, const std::string& destination, const std::string& source) {
  Files& files = agent.files();
  CreateFolderPath(agent, destination);
  if (!files.IsDirectory(destination)) {
    agent.log.LogLine("ExecuteCopyDir cannot create " + destination);
    agent.ui().MessageBox("ExecuteCopyDir: " +
                          agent.lang.LangText("Kan directory " + destination + " niet aanmaken.",
                                              "Could not create directory " + destination + "."));
    throw ProcessExit{kExitFatal};
  }
  std::error_code ec;
  const std::vector<DirEntry> entries = files.List(source, ec);
  if (ec) agent.log.LogLine("ExecuteCopyDir cannot list " + source + ": " + ec.message());
  for (const DirEntry& entry : entries) {
    const std::string& name = entry.name;
    if (name.front() == '.') continue;
    if (entry.is_directory) {
      CopyTree(agent, destination + name + "/", source + name + "/");
      continue;
    }
    if (!EndsWith(name, kCheckSuffix)) {
      agent.log.LogLine("ExecuteCopyDir start copyfile - " + destination + name + " - " + source + name);
      N_CopyFile(agent, destination + name, source + name);
      agent.log.LogLine("ExecuteCopyDir end copyfile - " + destination + name + " - " + source + name);
    }
    agent.ui().Pump();
  }
}

// Up to three copies, each checked by MD5; a copy still wrong after the third is shown and ends
// the program.
void CopyVerified(Agent& agent, const std::string& destination, const std::string& source) {
  // N_CopyFile writes the cleaned name ("$" made "_"); that is the copy to check.
  const std::string written = CleanTargetPath(destination);
  for (int attempt = 1;; ++attempt) {
    N_CopyFile(agent, destination, source);
    const int64_t source_size = N_FileSize(agent, source);
    const int64_t destination_size = N_FileSize(agent, written);
    const std::string source_digest = N_MD5(agent, source);
    const std::string destination_digest = N_MD5(agent, written);
    if (source_digest == destination_digest) return;
    agent.log.LogLine("Try #" + std::to_string(attempt) + destination + " [" + source_digest + "] [" +
                      destination_digest + "] : fromsize=" + std::to_string(source_size) +
                      " tosize=" + std::to_string(destination_size));
    if (attempt < kCopyAttempts) {
      Delay(agent, kCopyRetryMs);
      continue;
    }
    const std::string message =
        source_size == destination_size
            ? agent.lang.LangText("Bestand " + source + " niet goed gekopieerd.",
                                  "File " + source + " not properly copied.")
            : agent.lang.LangText(
                  "Kan bestand " + source + " niet kopieren: schijf vol of geen schrijftoegang.",
                  "Cannot copy file " + source + ": maybe disk full or no write access.");
    agent.log.LogLine("ExecuteCopyFile failed - " + destination + " - " + source);
    agent.ui().MessageBox(message);
    throw ProcessExit{kExitFatal};
  }
}

// `inner` is `outer` or lies below it (both canonical; "" is nothing).
bool IsSameOrBelow(const std::string& outer, const std::string& inner) {
  return !outer.empty() && inner.starts_with(outer) &&
         (inner.size() == outer.size() || outer.back() == '/' || inner[outer.size()] == '/');
}

}  // namespace

bool HoldsUnsentEdits(Agent& agent, const std::string& path) {
  Files& files = agent.files();
  if (files.IsLink(path) || files.IsDirectory(path) || files.SizeOf(path) <= 0) return false;
  const std::string check = N_ReadFile(agent, path + kCheckSuffix);
  return !check.empty() && check != N_MD5(agent, path);
}

void ExecuteCopyFile(Agent& agent, const std::string& destination_text, const std::string& source_text,
                     bool delete_source) {
  Log& log = agent.log;
  log.LogDebugExtended("ExecuteCopyFile Started");
  log.LogLine("ExecuteCopyFile start - " + destination_text + " - " + source_text);
  SetStatus(agent, "Verwerken...", "Processing...");
  const std::string destination = RequireScriptPath(agent, destination_text, "ExecuteCopyFile");
  const std::string source = RequireScriptPath(agent, source_text, "ExecuteCopyFile");
  // Nothing to copy is no failure, and a destination that is there already stays as it is.
  const int64_t source_size = N_FileSize(agent, source);
  if (source_size < 0) {
    log.LogLine("ExecuteCopyFile: " + source + " does not exist, nothing was copied");
  } else {
    CopyVerified(agent, destination, source);
    TransferProgress& progress = agent.gateway.progress;
    progress.transferred_total += source_size;
    agent.ui().SetProgressText(std::to_string(progress.transferred_total));
    if (delete_source && agent.settings.ReadSetting("Caching") == "no") {
      log.LogDebug("Deleting local file " + source);
      std::error_code ec;
      if (!agent.files().Remove(source, ec)) log.LogDebug("Cannot delete " + source + ": " + ec.message());
    }
  }
  agent.ui().Pump();
  log.LogLine("ExecuteCopyFile end - " + destination_text + " - " + source_text);
  log.LogDebugExtended("ExecuteCopyFile Ended");
}

void ExecuteCopyDir(Agent& agent, const std::string& destination_text, const std::string& source_text) {
  const std::string destination = WithSeparator(RequireScriptPath(agent, destination_text, "ExecuteCopyDir"));
  CreateFolderPath(agent, destination);
  const std::optional<std::string> source = ResolveScriptPath(agent, source_text, "ExecuteCopyDir");
  if (!source) return;
  Files& files = agent.files();
  // A copy into its own tree would find its new folders among what it copies, without end.
  if (IsSameOrBelow(files.CanonicalPath(*source), files.CanonicalPath(destination))) {
    agent.log.LogLine("ExecuteCopyDir refused " + destination + ": it lies inside " + *source);
    return;
  }
  CopyTree(agent, destination, WithSeparator(*source));
}

void ExecuteDeleteDirectory(Agent& agent, const std::string& folder) {
  agent.log.LogDebugExtended("ExecuteDeleteDirectory Started");
  if (const std::optional<std::string> path = ResolveScriptPath(agent, folder, "ExecuteDeleteDirectory")) {
    DeleteDirectory(agent, *path);
  }
}

void DeleteFiles(Agent& agent, const std::string& folder_text, const std::string& mask) {
  agent.log.LogDebugExtended("DeleteFiles Started");
  Files& files = agent.files();
  const std::string folder = WithSeparator(ToFsPath(folder_text));
  std::error_code ec;
  std::vector<DirEntry> entries;
  if (files.IsLink(folder)) {
    agent.log.LogLine("DeleteFiles leaves " + folder + " alone: it is a link");
  } else {
    entries = files.List(folder, ec);
  }
  const std::set<std::string> kept = UnsentCopies(agent, folder, entries);
  for (const DirEntry& entry : entries) {
    if (entry.is_directory || !MatchesMask(entry.name, mask) || kept.contains(entry.name)) continue;
    const std::string path = folder + entry.name;
    // A link's attributes are those of what it points to, outside this folder.
    if (!files.IsLink(path)) ClearAttributes(files, path);
    if (!files.Remove(path, ec))
      agent.log.LogDebug("DeleteFiles cannot delete " + path + ": " + ec.message());
  }
  agent.log.LogDebugExtended("DeleteFiles Ended");
}

}  // namespace tessary
