#pragma once
// The command line as the DMS web page gives it: either one parameter per value, or everything in
// one parameter joined by "%20" (or blanks) and ended by "end".
#include <string>
#include <vector>

#include "core/session_state.h"

namespace tessary {

// Fills the 21 slots from the process's parameters (args[0] is the program path). More than 20
// pieces in the single-parameter form is a SessionError; the slots filled by then stay filled.
void CaptureSlots(const std::vector<std::string>& args, ParameterSlots& slots);

// Parameter `index` as it may be logged: with the text that fills slot `slot` masked ("*****"),
// whichever form the command line has.
std::string MaskedParameter(const std::vector<std::string>& args, size_t index, int slot);

}  // namespace tessary
