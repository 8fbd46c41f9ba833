#pragma once
// Showing two drawings side by side in an external viewer: AutoVue through a script file, Myriad
// through its command line, AMView through a DDE conversation.
#include <string>

namespace tessary {

class Agent;

// The window title AMView shows once it takes DDE conversations.
inline constexpr const char* kAmViewTitle = "Automanager View";

// Starts the viewer `executable` ("avwin.exe", "myriad32.exe" or "amview32.exe"; any other name does
// nothing) on the drawings `left` and `right` (paths inside the working folder) and returns without
// waiting for it to end; for AMView once both drawings have been handed over.
void ExecuteCompare(Agent& agent, const std::string& executable, const std::string& left,
                    const std::string& right);

}  // namespace tessary
