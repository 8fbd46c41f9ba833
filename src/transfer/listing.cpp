/*
 * Turns the server's folder listing and the local working folder into the two sides of the remote
 * file table. RemoteDir asks the server, retries empty replies and hands the text to ParseListing,
 * which clears the remote side and adds each name with its digest. ListLocalFiles clears the local
 * side and walks the folder with ScanLocalFolder. Both sides drop auxiliary names through
 * IsTemporaryName, check names with RequireSafeName and end the program when the table overflows.
 */
#include "transfer/listing.h"

#include <vector>

#include "base/paths.h"
#include "core/agent.h"
#include "files/working_folder.h"
#include "gateway/requests.h"
#include "settings/messages.h"
#include "transfer/local_copy.h"

namespace tessary {
namespace {

constexpr int kEmptyReplyRetries = 4;
constexpr int kEmptyReplyWaitMs = 5000;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// Never returns. The list argument names which side of the table overflowed.
[[noreturn]] void TableFull(Agent& agent, const std::string& list) {
  const std::string capacity = std::to_string(RemoteFileTable::kCapacity);
  GiveUp(agent, agent.lang.LangText("Te veel bestanden: de lijst " + list + " kan er niet meer dan " +
                                        capacity + " bevatten (range check error)",
                                    "Too many files: the list " + list + " holds no more than " + capacity +
                                        " (range check error)"));
}

// Alternating name and digest fields, each ended by "*"; the number of fields read.
int ParseListing(Agent& agent, const std::string& reply) {
  // Clearing first means a new listing never mixes with an earlier one.
  RemoteFileTable& table = agent.remote_files;
  table.ClearRemote();
  int tokens = 0;
  size_t pos = 0;
  // The next field ended by "*", or nothing when no "*" is left (the rest stays unparsed).
  auto next_field = [&](std::string& field) {
    const size_t star = reply.find('*', pos);
    if (star == std::string::npos) return false;
    field = reply.substr(pos, star - pos);
    pos = star + 1;
    return true;
  };
  std::string name;
  while (next_field(name)) {
    // Empty fields count too, so the result is 0 only when the reply holds no "*" at all. For
    // example, "a*x*b*y*" gives 4.
    ++tokens;
    if (name.empty()) continue;
    std::string digest;
    // The digest is read before the temporary-name check, so skipping a name also consumes its
    // digest and keeps the pairs aligned. A missing final digest is left empty.
    next_field(digest);
    if (IsTemporaryName(name)) continue;
    RequireSafeName(agent, name);
    if (!table.AddRemote(name, digest)) TableFull(agent, "RemoteNames");
  }
  return tokens;
}

}  // namespace

void RemoteDir(Agent& agent, bool with_file) {
  SessionState& s = agent.session;
  SetStatus(agent, "Analyseren...", "Analyzing...");
  std::vector<std::string> fields = {"sessionkey=" + s.strSessionkey, "command=tessary_dir",
                                     "path=" + EscapeAmpersand(s.strPath)};
  if (with_file) fields.push_back("file=" + EscapeAmpersand(s.strFilename));
  std::string reply = N_GetPage(agent, GateUrl(agent), fields, false);
  // At most 5 requests are made: the first plus 4 retries, 5 seconds apart, and only while the
  // reply stays empty.
  for (int retry = 1; retry <= kEmptyReplyRetries && reply.empty(); ++retry) {
    Delay(agent, kEmptyReplyWaitMs);
    agent.log.LogDebug("RemoteDir retry " + std::to_string(retry));
    reply = N_GetPage(agent, GateUrl(agent), fields, false);
  }
  agent.log.LogDebug("RemoteDir: from server: " + ReplaceAll(reply, "*", "\r\n"));
  if (ParseListing(agent, reply) == 0) GiveUp(agent, NumberedMessage(agent.lang, 3));
}

bool IsTemporaryName(const std::string& path) {
  // Example: "sub\\~$report.docx" leaves "~$report.docx", which starts with "~$".
  const size_t cut = path.find_last_of("\\/:");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return EndsWith(name, "_check") || (EndsWith(name, ".tmp") && StartsWith(name, "~")) ||
         StartsWith(name, "~$") || StartsWith(name, ".~lock");
}

void ListLocalFiles(Agent& agent) {
  SetStatus(agent, "Analyseren...", "Analyzing...");
  agent.remote_files.ClearLocal();
  ScanLocalFolder(agent, agent.session.strPath);
}

void ScanLocalFolder(Agent& agent, const std::string& relative_folder) {
  const std::string& folder = relative_folder;
  const bool ends_with_separator = !folder.empty() && folder.back() == '\\';
  // LocalCopyPath also checks the folder name, so an unsafe path ends the program before the disk
  // is read.
  const std::string fs_folder = LocalCopyPath(agent, ends_with_separator ? folder : folder + "\\");
  std::error_code ec;  // a missing folder simply holds no files
  const std::vector<DirEntry> entries = agent.files().List(fs_folder, ec);
  for (const DirEntry& entry : entries) {
    // Skips hidden entries, folders as well as files.
    if (StartsWith(entry.name, ".")) continue;
    // A backslash is a separator in the relative path form: such a name cannot be told apart.
    if (entry.name.find('\\') != std::string::npos) {
      agent.log.LogLine("ScanLocalFolder skips " + folder + entry.name);
      continue;
    }
    if (entry.is_directory) {
      if (agent.session.strIncludeSubs == "true") ScanLocalFolder(agent, folder + entry.name + "\\");
      continue;
    }
    if (IsTemporaryName(entry.name)) continue;
    // Names are stored with their folder prefix, in the same relative form as DocumentName, so the
    // two compare directly.
    if (!agent.remote_files.AddLocal(folder + entry.name)) TableFull(agent, "LocalFiles");
  }
}

}  // namespace tessary
