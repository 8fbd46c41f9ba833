#pragma once
// Opening one document in the application that the DMS named, and returning only when the user is
// done with it: the application's own wait, the minimum application time, then the release of the
// document file itself.
#include <string>

namespace tessary {

class Agent;

// The executable name "auto": the default application of the document's type.
inline constexpr const char* kAutoApplication = "auto";

// Opens `document` with the application `name` and waits until the user has released it. For the
// commands "edit_local" and "view_local" the document is a full local path, otherwise a path inside
// the working folder. `view` opens it for reading only.
void Execute(Agent& agent, const std::string& name, const std::string& document, bool view,
             const std::string& command);

// The lock file that OpenOffice keeps beside an open document: "/w/.~lock.report.odt#".
std::string GetOOLockfile(Agent& agent, const std::string& path);

// Returns once no lock file stands beside the document and it can be opened exclusively twice, half
// a second apart; also when the document is no longer there or can no longer be opened at all (the
// caller's next step reports it).
void WaitForFileToUnlock(Agent& agent, const std::string& path);

}  // namespace tessary
