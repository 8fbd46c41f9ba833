#pragma once
// Finding the program file for an executable name that the DMS or a script gives ("winword.exe",
// "libreoffice"): the answer is remembered in the settings under that name, so the slow searches
// run once per application and user; an administrator can preset a path machine-wide.
#include <string>

namespace tessary {

class Agent;

// The full path of an existing program file for `name`. Stages: the remembered path, the desktop
// entries, PATH, then the program folders (whole trees). Ends the program with Error #7 when nothing
// is found or the name is no plain file name.
std::string FindApplication(Agent& agent, const std::string& name);

// The path that a desktop entry's command text gives for `name`: the text up to and including the
// first occurrence of the name (without case), without leading characters that cannot start a path.
// "" unless that names an existing file.
std::string ExtractApplicationPath(Agent& agent, const std::string& text, const std::string& name);

// A depth-first search of the tree below `folder` for a file called `name` (without case). Entries
// whose name starts with "." are passed over, links are never followed, and the kernel's virtual
// file systems (/proc, /sys, /dev) are never entered. "" when not found.
std::string SearchFolder(Agent& agent, const std::string& folder, const std::string& name);

}  // namespace tessary
