#pragma once
// Self-update: a newer program file that the server offers replaces this one for the run and for
// every later start. It is taken only over a verified TLS connection and only when it is a program
// of this machine; it is kept private in the working folder.
#include <string>

namespace tessary {

class Agent;

// Fetches the program file ("upgrade"), records it in `alterexename` and `alterexe`, starts it with
// this run's parameters (the server build as 123) and ends this process. A file that is refused, or
// that cannot be stored or started, is told to the user and the function returns: the run goes on
// with the running program.
void UpgradeAndExecute(Agent& agent);

// `path` with one "\" at its end.
std::string AddBS(Agent& agent, std::string path);

// "tmp" + up to five digits of the time of day + `extension`: a file name not yet in `folder`.
std::string UniqueFileName(Agent& agent, const std::string& folder, std::string extension);

// The digits of `UniqueFileName` for a time of day: the fourth to eighth decimals of its fraction of
// a day, as "#.########" formats them (trailing zeros dropped, so there may be fewer).
std::string TimeOfDayDigits(int hour, int minute, int second, int millisecond, char decimal_separator);

}  // namespace tessary
