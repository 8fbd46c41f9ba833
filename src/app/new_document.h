#pragma once
// The command "n-office": a new document and its XML companion, both given by their local paths,
// are opened, stored in a fresh folder that the server names, and reported complete.
#include <string>

namespace tessary {

class Agent;

// A new identifier from the configured server ("giveguid", no session key).
std::string GiveGUID(Agent& agent);

// Tells the configured server that the new document `guid` is stored ("newdocument").
void SignalCompleted(Agent& agent, const std::string& guid);

// The whole flow; ends the process when it is done.
[[noreturn]] void NewDocument(Agent& agent);

}  // namespace tessary
