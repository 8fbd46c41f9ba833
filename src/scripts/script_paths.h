#pragma once
// The path prefixes of command scripts: "temp::" stands for the working folder and "selected::" for
// the folder the user chose with "selectdirectoryorexit", wherever they occur in a path.
#include <optional>
#include <string>

namespace tessary {

class Agent;

inline constexpr const char* kTempPrefix = "temp::";
inline constexpr const char* kSelectedPrefix = "selected::";

// `text` with every "temp::" replaced by the working folder (which ends with a separator).
std::string ReplaceTempPrefix(Agent& agent, const std::string& text);

// `text` with "temp::" and then (with `with_selected`) "selected::" replaced, as a file-system path.
// A path that names a prefix stays below the folder the prefix stands for: one with a ".." component,
// or one that names "selected::" while no folder has been chosen, is refused with a log line that
// starts with `who`, and nothing is returned.
std::optional<std::string> ResolveScriptPath(Agent& agent, const std::string& text, const std::string& who,
                                             bool with_selected = true);

}  // namespace tessary
