#include "apps/application_lookup.h"

#include "base/text.h"
#include "core/agent.h"
#include "platform/desktop.h"
#include "settings/messages.h"

namespace tessary {
namespace {

// Past this depth a tree is a loop of mounts, not a program folder.
constexpr int kMaxFolderDepth = 64;
constexpr size_t kShortCopyLimit = 255;

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return AsciiLower(a) == AsciiLower(b);
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The name is also the name of a setting and a file name to look for: no path, nothing that
// could change what the settings file says.
bool IsPlainProgramName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '=' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return name.front() != ' ' && name.back() != ' ' && name.front() != '[' && name.front() != '#' &&
         name.front() != ';';
}

bool IsFile(Agent& agent, const std::string& path) {
  return !path.empty() && agent.files().Exists(path) && !agent.files().IsDirectory(path);
}

std::string WithSeparator(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

bool IsVirtualFileSystem(const std::string& folder) {
  return folder == "/proc/" || folder == "/sys/" || folder == "/dev/";
}

std::string SearchTree(Agent& agent, const std::string& folder_text, const std::string& name, int depth) {
  agent.ui().Pump();
  const std::string folder = WithSeparator(folder_text);
  if (IsVirtualFileSystem(folder) || depth > kMaxFolderDepth) return {};
  std::error_code ec;
  for (const DirEntry& entry : agent.files().List(folder, ec)) {
    if (entry.name.empty() || entry.name[0] == '.') continue;
    std::string path = folder + entry.name;
    if (entry.is_directory) {
      std::string found = SearchTree(agent, path + "/", name, depth + 1);
      if (!found.empty()) return found;
    } else if (EqualsIgnoringCase(entry.name, name) && !agent.files().IsDirectory(path)) {
      return path;
    }
  }
  return {};
}

// The folders of PATH, each on its own (not their trees).
std::string SearchPath(Agent& agent, const std::string& name) {
  const std::string path = agent.env().Get("PATH").value_or("");
  for (const std::string& folder : SplitToList(path, ":")) {
    if (folder.empty() || folder[0] != '/') continue;  // a relative entry depends on where we stand
    std::error_code ec;
    for (const DirEntry& entry : agent.files().List(folder, ec)) {
      if (EqualsIgnoringCase(entry.name, name) && IsFile(agent, WithSeparator(folder) + entry.name)) {
        return WithSeparator(folder) + entry.name;
      }
    }
  }
  return {};
}

std::string SearchDesktopEntries(Agent& agent, const std::string& name) {
  for (const std::string& command : agent.desktop().ApplicationCommands()) {
    std::string found = ExtractApplicationPath(agent, command, name);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace

std::string ExtractApplicationPath(Agent& agent, const std::string& text, const std::string& name) {
  const size_t at = AsciiLower(text).find(AsciiLower(name));
  if (at == std::string::npos) return {};
  const size_t end = at + name.size();
  // The lookup reads at most 255 characters; an entry naming the program further on is passed
  // over rather than ending the search.
  if (end > kShortCopyLimit) return {};
  std::string path = text.substr(0, end);
  // Drop a leading quote, at sign or the like; a path starts with a letter or, here, with "/".
  while (!path.empty() && !IsLetter(path[0]) && path[0] != '/' && path.size() > 5) path.erase(0, 1);
  return path[0] == '/' && IsFile(agent, path) ? path : std::string();
}

std::string SearchFolder(Agent& agent, const std::string& folder, const std::string& name) {
  return SearchTree(agent, folder, name, 0);
}

std::string FindApplication(Agent& agent, const std::string& name) {
  Log& log = agent.log;
  if (!IsPlainProgramName(name)) {
    log.LogDebug("FindApplication: refused the executable name " + name + " (no plain file name)");
    GiveUp(agent, NumberedMessage(agent.lang, 7, name));
  }
  std::string result = agent.settings.ReadSetting(name);
  if (!result.empty() && !IsFile(agent, result)) {
    log.LogDebug("FindApplication: " + result + " for " + name + " no longer exists; searching again");
    result.clear();
  }
  if (result.empty()) {
    SetStatus(agent, "Zoeken...", "Searching...");
    result = SearchDesktopEntries(agent, name);
    agent.settings.WriteSetting(name, result);
  }
  if (result.empty()) {
    result = SearchPath(agent, name);
    agent.settings.WriteSetting(name, result);
  }
  if (result.empty()) {
    agent.ui().Pump();
    for (const std::string& folder : agent.desktop().ProgramFolders()) {
      result = SearchFolder(agent, folder, name);
      if (!result.empty()) break;
    }
    agent.settings.WriteSetting(name, result);
  }
  if (result.empty()) GiveUp(agent, NumberedMessage(agent.lang, 7, name));
  log.LogDebug("FindApplication: " + name + " is " + result);
  return result;
}

}  // namespace tessary
