#pragma once
// Text helpers the whole agent shares (and the reference gateway's encoding). Texts are bytes; the
// helpers that count characters say so.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// The pieces of `text` between separators: two separators in a row give an empty piece, a trailing
// separator none, and an empty text one empty piece.
std::vector<std::string> SplitToList(const std::string& text, const std::string& separator);

// Characters in a text that should be UTF-8: a well-formed sequence (shortest form, no surrogates,
// at most U+10FFFF) is one character, every other byte one character of its own, so that no cut
// splits a character and any bytes can be counted.
// The length of the well-formed sequence that `text` starts with and its code point; 0 when none.
size_t Utf8Sequence(std::string_view text, uint32_t& code_point);
// The length in bytes of the character that `text` starts with (1 for a stray byte); 0 when empty.
size_t CharacterLength(std::string_view text);
size_t CharacterCount(std::string_view text);
// The first `count` characters.
std::string_view FirstCharacters(std::string_view text, size_t count);
// A code point written as UTF-8.
void AppendUtf8(std::string& out, uint32_t code_point);

// At most `count` characters from 1-based `start`, looking only at the first 255 characters.
// `start` and `count` must lie in 0..255 (a range error otherwise).
std::string ShortCopy(const std::string& text, int start, int count);

// Leading and trailing white space removed.
std::string Trim(const std::string& text);

// Every occurrence of `from` replaced by `to`, scanning left to right.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// A-Z made a-z; every other byte stays (names compare this way regardless of the user's locale).
std::string AsciiLower(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// A decimal whole number with optional leading blanks and sign ("+5", " -1"); ConversionError
// ("'x' is not a valid integer value") for anything else, also for a number outside int.
int StrToInt(const std::string& text);

// Items of a comma text: separated by commas or blanks, double quotes group ("a b",c -> a b | c).
std::vector<std::string> SplitCommaText(const std::string& text);

// Letters, digits and the characters of `kept` stay, a blank becomes "+" (or "%20"), every other byte
// is "%XX" (upper-case hexadecimal).
std::string PercentEncode(std::string_view text, std::string_view kept, bool blank_as_plus = true);
// One name or value of an application/x-www-form-urlencoded body: A-Z a-z 0-9 * - . _ stay.
inline std::string FormEncodeText(std::string_view text) {
  return PercentEncode(text, "*-._");
}

// The escapes of remote names in the gateway's fields. "file=", "path=" and "dir=" values:
// "&" -> "%26". "file2=" values: "%" -> "%25", "&" -> "%26", "+" -> "%2B".
std::string EscapeAmpersand(std::string_view text);
std::string EscapeFileParam(std::string_view text);

}  // namespace tessary
