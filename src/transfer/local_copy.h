#pragma once
// Where the local copy of a remote name lives: the working folder followed by the name. Names come
// from the server, the command line and scripts, so one that would lead out of the working folder is
// refused before anything is written, read or deleted.
#include <string>

namespace tessary {

class Agent;

// Ends the program with a clear message when `name` (relative path form) would leave the working
// folder ("..", a drive, a home form); an "edit" session releases its reservation first.
void RequireSafeName(Agent& agent, const std::string& name);

// The file-system path of the local copy of `name` (refused as above when unsafe).
std::string LocalCopyPath(Agent& agent, const std::string& name);

}  // namespace tessary
