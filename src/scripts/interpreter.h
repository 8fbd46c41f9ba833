#pragma once
// The command script interpreter: runs the script table step by step. Step n's command word is the
// pair "n_command"; its parameters are the pairs "n_<parameter>" (and "nline" for "dos").
#include <string>

namespace tessary {

class Agent;

// The highest step number that runs; steps run in numeric order, whatever their order in the text.
inline constexpr int kLastScriptStep = 10000;

// Runs steps 1 to 10,000 of the script table; numbers without a command are skipped.
void ExecuteAdvanced(Agent& agent);

// Runs one step; an unknown command word does nothing. Some commands end the program ("ask"
// answered with anything but OK, "selectdirectoryorexit" cancelled, the fatal ends of the
// operations they call).
void ExecuteCommand(Agent& agent, const std::string& word, int number);

}  // namespace tessary
