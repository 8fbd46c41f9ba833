#pragma once
// Command scripts written as tables of (name, value) pairs in the tests, turned into script text.
#include <string>
#include <utility>
#include <vector>

namespace tessary::testing {

using ScriptPairs = std::vector<std::pair<std::string, std::string>>;

inline std::string ScriptText(const ScriptPairs& pairs) {
  std::string text = "*";
  for (const auto& [name, value] : pairs) text += name + "*" + value + "*";
  return text;
}

}  // namespace tessary::testing
