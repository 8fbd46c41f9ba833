#pragma once
// Hand-over to a newer program file that an earlier self-update installed.
namespace tessary {

class Agent;

// Starts the program named by `alterexe` with this run's parameters and ends this process when the
// running file is not the one `alterexename` names; without that file, the self-update fetches one
// first. Returns when there is nothing to hand over to, or the new program was refused.
void HandOverToNewerProgram(Agent& agent);

// Set in the environment of a program started by a hand-over, so that it never hands over again.
inline constexpr const char* kHandedOverVariable = "TESSARY_HANDED_OVER";

}  // namespace tessary
