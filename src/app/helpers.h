#pragma once
// Small text helpers the whole agent shares.
#include <string>
#include <vector>

namespace tessary {

// The pieces of `text` between separators: two separators in a row give an empty piece, a trailing
// separator none, and an empty text one empty piece.
std::vector<std::string> SplitToList(const std::string& text, const std::string& separator);

// At most `count` characters from 1-based `start`, looking only at the first 255 characters.
// `start` and `count` must lie in 0..255 (a range error otherwise).
std::string ShortCopy(const std::string& text, int start, int count);

// Leading and trailing white space removed.
std::string Trim(const std::string& text);

}  // namespace tessary
