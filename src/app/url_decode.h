#pragma once
// Decoding of the percent-escaped texts that the web page puts on the command line.
#include <cstdint>
#include <string>

namespace tessary {

class Agent;

// "+" is a blank, "%XY" the character with that code. Bytes that form UTF-8 stay UTF-8; otherwise
// each decoded byte is the character of that code (Latin-1). A cut-off escape is a range error.
std::string UrlDecode(Agent& agent, const std::string& text);

// Hexadecimal digits (an "H" suffix allowed) as a number; 0 at the first other character. An empty
// text is a range error.
int64_t HexToInt(Agent& agent, const std::string& text);

}  // namespace tessary
