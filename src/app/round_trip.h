#pragma once
// The main job of the four document commands "edit", "view", "edit_local" and "view_local": reserve,
// bring the working copy, open it and wait for the user, send it back and verify it, tidy, and ask
// the server to index. The release of the reservation is the driver's last step.
namespace tessary {

class Agent;

// Runs the round trip for the command in `strCommand` with the session filled from the command line.
// Every failure it meets ends the program inside the operation that met it, where the reservation
// and the working copy stay as they are, so that the next run finds unsent edits again.
void RoundTrip(Agent& agent);

}  // namespace tessary
