#pragma once
// Reserving a remote folder before its documents are edited, and releasing it afterwards. The server
// decides; a refusal shows the server's own text, with an offer to take the reservation over unless
// the settings forbid it.
#include <string>

namespace tessary {

class Agent;

// Sets `strPath` and reserves it. Returns only when the folder is reserved for this user (granted or
// taken over); a refusal, a cancelled takeover or a server that stays silent ends the program.
void Lock(Agent& agent, const std::string& path);

// Sets `strPath` and asks the server once to release it; the reply is not read.
void Unlock(Agent& agent, const std::string& path);

// On the way to a fatal end of an "edit" or "edit_local" session: releases the reservation taken at
// its start, so that nobody stays locked out because this run failed.
void UnlockAfterFail(Agent& agent);

}  // namespace tessary
