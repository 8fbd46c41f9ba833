#pragma once
// What the server's folder holds (names and MD5 digests, into the remote file table) and which local
// files lie in the working folder's copy of it. Auxiliary files (check files, Office owner files,
// OpenOffice lock files, temporary files) are left out on both sides.
#include <string>

namespace tessary {

class Agent;

// Lists `strPath` ("tessary_dir"), naming `strFilename` too when `with_file` is set, and fills the
// remote lists of the table. An empty reply is asked again four times, 5 seconds apart; a reply
// without any "*", a name outside the working folder or more than 20,000 entries end the program.
void RemoteDir(Agent& agent, bool with_file);

// True when the last component of `path` is an auxiliary file that transfers skip.
bool IsTemporaryName(const std::string& path);

// Fills `LocalFiles` from the working folder's copy of `strPath` (subfolders only when
// `strIncludeSubs` is "true").
void ListLocalFiles(Agent& agent);
// Adds the files below `relative_folder` (relative path form, ending with a backslash).
void ScanLocalFolder(Agent& agent, const std::string& relative_folder);

}  // namespace tessary
