#pragma once
// Command scripts from the server (session command "advanced") and from a local file
// ("localadvanced"): the text becomes the script table, which then runs.
//
// Script text: the first character is ignored (a script begins with "*"); then come fields, each
// ended by "*", alternately a name and a value: *1_command*caption*1_message*Loading*
#include <string_view>

namespace tessary {

class Agent;

// Fills the script table from `text`. An empty field where a name belongs is skipped; a name whose
// value is not closed by "*" gets an empty value, and text after the last "*" is lost. Linear in the
// length of the text. The number of names read, skipped empty ones included: 0 means no script.
int ParseScript(Agent& agent, std::string_view text);

// Asks the gateway for this session's script ("advanced") and runs it. A reply without any field is
// Error #10.
void DoAdvanced(Agent& agent);

// Reads the script from the file `strScriptFile` and runs it with the session key of the setting
// "Key". A missing or empty file is Error #11; a file that cannot be read ends the program after the
// reader's own message.
void DoLocalAdvanced(Agent& agent);

}  // namespace tessary
