/*
 * Text helpers for splitting at a separator, taking a bounded substring and trimming.
 */
#include "app/helpers.h"

#include "app/exit.h"

namespace tessary {

std::vector<std::string> SplitToList(const std::string& text, const std::string& separator) {
  std::vector<std::string> list;
  if (separator.empty()) return {text};
  // One extra separator makes every piece, the last one too, end in a hit, so find never returns
  // npos inside the loop. For example, "a,,b" split by "," becomes "a,,b," and gives "a", "" and
  // "b".
  std::string work = text + separator;
  size_t pos = 0;
  while (pos < work.size()) {
    size_t hit = work.find(separator, pos);
    list.push_back(work.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
  return list;
}

std::string ShortCopy(const std::string& text, int start, int count) {
  if (start < 0 || start > 255 || count < 0 || count > 255) {
    throw RangeError("ShortCopy(" + std::to_string(start) + ", " + std::to_string(count) + ")");
  }
  const std::string cut = text.substr(0, 255);
  if (cut.empty() || count == 0 || start > static_cast<int>(cut.size())) return {};
  // Start 0 and start 1 both mean the first character. For example, ShortCopy("abcdef", 3, 2)
  // gives "cd".
  const size_t from = start == 0 ? 0 : static_cast<size_t>(start - 1);
  return cut.substr(from, static_cast<size_t>(count));
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace tessary
