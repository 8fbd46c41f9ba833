#pragma once
// Paths as the agent builds them: remote names keep backslashes ("\projects\a.doc") and are joined to
// local folders; these helpers turn such joined texts into file-system paths.
#include <string>
#include <string_view>

namespace tessary {

inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// "\" and "/" alike become "/", doubled separators collapse to one.
std::string ToFsPath(std::string_view joined);

// Every pair of consecutive backslashes becomes one, in one left-to-right pass.
std::string CollapseDoubleBackslashes(std::string_view text);

// The target form of a path: separators unified and doubled ones collapsed, every "$" made "_".
std::string CleanTargetPath(std::string_view path);

// The text up to, not including, its last separator ("" when there is none).
std::string ParentFolder(std::string_view path);

// A remote name (folder or file, "\" or "/" separated) that stays inside the folder it is joined
// to: no ".." component, no drive, no NUL. A leading separator is part of the remote form, and "~"
// means nothing here (no shell expands it), so "~$report.docx" is an ordinary name.
bool IsSafeRelativeName(std::string_view name);

}  // namespace tessary
