#include "app/url_decode.h"

#include "base/exit.h"
#include "core/agent.h"

namespace tessary {
namespace {

// True when `bytes` is well-formed UTF-8 (overlong two-byte forms excluded).
bool IsUtf8(const std::string& bytes) {
  constexpr size_t kBad = static_cast<size_t>(-1);
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const size_t follow = c < 0x80                ? 0
                          : c >= 0xC2 && c < 0xE0 ? 1
                          : (c & 0xF0) == 0xE0    ? 2
                          : c >= 0xF0 && c < 0xF5 ? 3
                                                  : kBad;
    if (follow == kBad || bytes.size() - i <= follow) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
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
  if (digits.back() == 'H') digits.pop_back();
  uint64_t value = 0;
  for (char c : digits) {
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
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
      if (i + 2 >= text.size()) throw RangeError("UrlDecode: \"%\" without two characters");
      bytes.push_back(static_cast<char>(HexToInt(agent, text.substr(i + 1, 2)) & 0xFF));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  agent.log.LogDebugExtended("UrlDecode Started");
  return IsUtf8(bytes) ? bytes : Latin1ToUtf8(bytes);
}

}  // namespace tessary
