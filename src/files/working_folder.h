#pragma once
// The private folder per user that holds every local copy the agent works on. Its path ends with
// "/", so a remote folder and file name ("\projects\" + "a.doc") can be appended as they are; the
// file functions turn the joined text into a file-system path.
#include <string>

namespace tessary {

class Services;

// The folder the setting `TempDir` or the environment's "appdata" stands for: `$XDG_DATA_HOME`,
// by default `$HOME/.local/share` ("" when neither is set).
std::string AppDataFolder(Services& services);
// The environment's "tmp": `$TMPDIR`, by default `/tmp`.
std::string TmpFolder(Services& services);

// `base` + "\tessary\" as a file-system path ending with "/".
std::string WorkingFolderUnder(const std::string& base);

// `TempDir` or "appdata", followed by "tessary/"; the folder is created (mode 0700) if missing, and
// an existing one that others may write into is made private when it is this user's. One that
// belongs to someone else is refused with a SessionError.
std::string GetWorkingFolder(Services& services);
// Where the working folder used to be: "tmp" in place of "appdata". Nothing is created.
std::string GetOldWorkingFolder(Services& services);

// Moves the former folder's contents into the working folder, once per run. Nothing happens (and
// nothing is created) with `TempDir` set or when the former folder holds no file at its top level;
// nothing moves when both are the same folder (or one holds the other), or when the former folder is
// not private to this user. A file that cannot be copied or
// removed stops the move with a `SessionError`; nothing is removed before everything is copied.
void MoveWorkingFolder(Services& services);

}  // namespace tessary
