/*
 * Resolves the "temp::" and "selected::" prefixes in script paths into real folders.
 * ReplaceTempPrefix only swaps in the working folder. ResolveScriptPath first refuses a prefixed
 * path that climbs with "..", or one that names "selected::" before a folder is chosen. It then
 * substitutes both prefixes and returns the result as a file-system path.
 */
#include "scripts/script_paths.h"

#include "base/paths.h"
#include "base/text.h"
#include "core/agent.h"
#include "files/working_folder.h"

namespace tessary {
namespace {

// Splits on both "\" and "/" and compares each whole component with ".."; the "<=" lets the
// component after the last separator be checked too, so "a/.." is caught as well as "../a".
bool HasParentComponent(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string ReplaceTempPrefix(Agent& agent, const std::string& text) {
  if (text.find(kTempPrefix) == std::string::npos) return text;
  return ReplaceAll(text, kTempPrefix, GetWorkingFolder(agent));
}

std::optional<std::string> ResolveScriptPath(Agent& agent, const std::string& text, const std::string& who,
                                             bool with_selected) {
  const bool temp = text.find(kTempPrefix) != std::string::npos;
  const bool selected = with_selected && text.find(kSelectedPrefix) != std::string::npos;
  // A prefix stands for a folder: what follows it starts a new component.
  const std::string components = ReplaceAll(ReplaceAll(text, kTempPrefix, "/"), kSelectedPrefix, "/");
  // The check runs on the text with each prefix turned into "/", so "temp::../x" splits into "",
  // "..", "x" and is refused, while a path naming no prefix is never checked.
  if ((temp || selected) && HasParentComponent(components)) {
    agent.log.LogLine(who + " refused " + text + ": the path leads out of the folder its prefix stands for");
    return std::nullopt;
  }
  const std::string& chosen = agent.session.SelectedFolder;
  if (selected && chosen.empty()) {
    agent.log.LogLine(who + " refused " + text + ": no folder has been selected");
    return std::nullopt;
  }
  std::string path = ReplaceTempPrefix(agent, text);
  // The chosen folder ends with a separator, as the working folder does.
  if (selected) path = ReplaceAll(path, kSelectedPrefix, chosen + "/");
  return ToFsPath(CollapseDoubleBackslashes(path));
}

}  // namespace tessary
