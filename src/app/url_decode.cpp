/*
 * Turns percent-escaped command-line text into UTF-8. UrlDecode collects raw bytes and reads each
 * two-character escape through HexToInt. It then keeps the bytes if they already form UTF-8, or
 * else reads each byte as a Latin-1 character.
 */
#include "app/url_decode.h"

#include "base/exit.h"
#include "base/text.h"
#include "core/agent.h"

namespace tessary {
namespace {

// True when `bytes` is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view bytes) {
  uint32_t ignored = 0;
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = Utf8Sequence(bytes.substr(at), ignored);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Each byte the character of that code (Latin-1).
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace

int64_t HexToInt(Agent& agent, const std::string& text) {
  agent.log.LogDebugExtended("HexToInt Started");
  if (text.empty()) throw RangeError("HexToInt of an empty text");
  std::string digits = text;
  for (char& c : digits) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Upper-casing comes first, so a trailing "h" is a suffix too: "1fh" becomes "1F", which is 31.
  if (digits.back() == 'H') digits.pop_back();
  uint64_t value = 0;
  for (char c : digits) {
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    // Any other character makes the whole result 0, not the value of the digits read so far: "4G"
    // gives 0.
    if (digit < 0) {
      value = 0;
      break;
    }
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  agent.log.LogDebugExtended("HexToInt Ended");
  return static_cast<int64_t>(value);
}

std::string UrlDecode(Agent& agent, const std::string& text) {
  agent.log.LogDebugExtended("UrlDecode Started");
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      bytes.push_back(' ');
    } else if (text[i] == '%') {
      // The escape needs two characters after "%": for "%4", i is 0 and i + 2 equals the size 2,
      // so it throws.
      if (i + 2 >= text.size()) throw RangeError("UrlDecode: \"%\" without two characters");
      // Only the low byte is kept, and an escape that is not hexadecimal, such as "%zz", adds a
      // zero byte.
      bytes.push_back(static_cast<char>(HexToInt(agent, text.substr(i + 1, 2)) & 0xFF));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  agent.log.LogDebugExtended("UrlDecode Started");
  // The check covers all the bytes at once, so one invalid sequence turns every byte, even valid
  // multi-byte ones, into separate Latin-1 characters.
  return IsUtf8(bytes) ? bytes : Latin1ToUtf8(bytes);
}

}  // namespace tessary
