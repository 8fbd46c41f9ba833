#pragma once
// Diagnostic messages copied to the DMS server when support staff switch `ServerSideLog` on, so
// that the moments a user opened and closed a document can be followed on the server side.
#include <string>

namespace tessary {

class Agent;

// Posts "tessary_add_to_log" with the message to the server that the `Server` setting names, when
// `ServerSideLog` is exactly "yes". No session key travels with it; the reply is not read.
void LogToServer(Agent& agent, const std::string& message);

}  // namespace tessary
