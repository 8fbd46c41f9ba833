#pragma once
// The local file and folder commands of scripts and of the new-document flow: a verified file copy,
// a folder copy, a folder removal with an optional pause after it, and the removal of the files of
// one folder. They take script paths as they stand: "temp::" and "selected::" are replaced here.
#include <string>

namespace tessary {

class Agent;

// Copies `source` to `destination` and checks the copy by MD5, up to three times, half a second
// apart; a copy still wrong after that is shown to the user and ends the program. With
// `delete_source` and the setting "Caching" at "no", the source goes once the copy is right.
void ExecuteCopyFile(Agent& agent, const std::string& destination, const std::string& source,
                     bool delete_source);

// Copies the tree below `source` into `destination` (created with its parents; a folder that
// cannot be created ends the program). Entries whose names start with "." and check files ("_check")
// stay behind; a file that cannot be copied is only logged.
void ExecuteCopyDir(Agent& agent, const std::string& destination, const std::string& source);

// Removes `folder` with everything in it, read-only files too, and pauses "DeleteDelay" seconds
// after each folder removed. A folder that is not there is no error; one that cannot be removed is
// shown and the caller goes on. Symbolic links inside are removed as links, never followed, and a
// working copy whose edits have not reached the server is kept with its check file.
void ExecuteDeleteDirectory(Agent& agent, const std::string& folder);

// True when the working copy at `path` holds edits that never reached the server: its check file
// ("_check") records another digest than the copy has. An empty copy or check file protects nothing.
bool HoldsUnsentEdits(Agent& agent, const std::string& path);

// Removes the files (not the folders) of `folder` whose names match `mask` ("*" and "?"; "*.*" is
// every file), under the same rules as `ExecuteDeleteDirectory`.
void DeleteFiles(Agent& agent, const std::string& folder, const std::string& mask);

}  // namespace tessary
