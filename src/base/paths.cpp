/*
 * Turns path texts that the agent has joined into file-system form, and checks remote names before
 * they are joined to a local folder. Each helper makes one pass over its text.
 */
#include "base/paths.h"

#include "base/text.h"

namespace tessary {

std::string ToFsPath(std::string_view joined) {
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    if (IsSeparator(c)) {
      // A separator is dropped when the output already ends in "/", so "a\\/b" becomes "a/b" and a
      // leading separator stays as a single "/".
      if (!out.empty() && out.back() == '/') continue;
      out.push_back('/');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string CollapseDoubleBackslashes(std::string_view text) {
  return ReplaceAll(text, "\\\\", "\\");
}

std::string CleanTargetPath(std::string_view path) {
  // Every "$" is replaced before the separators are unified, so "\x$\\y" becomes "/x_/y".
  return ToFsPath(ReplaceAll(path, "$", "_"));
}

std::string ParentFolder(std::string_view path) {
  size_t i = path.find_last_of("\\/");
  return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i));
}

bool IsSafeRelativeName(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive
  size_t start = 0;
  // Using <= lets the loop also check the empty component after a trailing separator, and the last
  // component when there is none. For example, "a\.." yields "a" and then "..", which is refused.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  // A NUL byte anywhere is refused, even when no component is "..".
  return name.find('\0') == std::string_view::npos;
}

}  // namespace tessary
