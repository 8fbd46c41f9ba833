#pragma once
// The parse of command script text as first written: the rest of the text copied after every field,
// so quadratic in its length. The oracle of the script parser's fuzz target and the yardstick of its
// benchmark; the agent's own parser must give the same pairs and passes.
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"

namespace tessary::testing {

inline std::vector<std::pair<std::string, std::string>> FirstWrittenParse(const std::string& script,
                                                                          int& passes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string text = script.substr(CharacterLength(script));
  size_t p = text.find('*');
  while (p != std::string::npos) {
    ++passes;
    std::string name = text.substr(0, p);
    text = text.substr(p + 1);
    p = text.find('*');
    if (name.empty()) continue;
    std::string value = p == std::string::npos ? "" : text.substr(0, p);
    if (p != std::string::npos) text = text.substr(p + 1);
    p = text.find('*');
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

}  // namespace tessary::testing
