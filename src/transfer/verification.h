#pragma once
// An upload counts only once a fresh listing shows the server's digest equal to the local copy's.
// Across runs the check file beside each working copy ("<copy>_check", its 32-character MD5) records
// the copy as last synchronised with the server, so a copy whose edits never reached the server is
// found again by the next run instead of being overwritten.
#include <string>

namespace tessary {

class Agent;

// Returns when the listed digest of `name` equals its local copy's; Error #8 (different) or #9 (not
// listed) end the program otherwise.
void Compare(Agent& agent, const std::string& name);

// As `Compare`; with "RetryAfterCompare" = "yes" a mismatch or a missing entry is followed by one
// more upload, listing and `Compare`.
void CompareWithRetry(Agent& agent, const std::string& name);

// Writes the check file of the working copy of `name`.
void WriteCheckFile(Agent& agent, const std::string& name);

// True when the round trip may download as usual; false when the working copy holds edits that never
// reached the server and is to be used instead (`KeptLocalCopy`). An unreadable copy or check file
// ends the program, releasing an edit's reservation first.
bool CheckCheck(Agent& agent, const std::string& name);

// The name of the check file of a working copy.
std::string CheckFileName(const std::string& name);

}  // namespace tessary
