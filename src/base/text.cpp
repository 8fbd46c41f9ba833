/*
 * Byte-string helpers shared by the agent: splitting, trimming, replacing, ASCII case folding,
 * integer parsing, comma-text parsing and percent escapes. The character-aware helpers build on
 * Utf8Sequence. CharacterLength counts any byte that starts no well-formed sequence as a one-byte
 * character, so CharacterCount, FirstCharacters and ShortCopy always advance and never cut inside
 * a valid sequence. Case handling folds only A-Z, so results do not depend on locale. Bad input
 * raises the session errors of base/exit.h: RangeError from ShortCopy and ConversionError from
 * StrToInt.
 */
#include "base/text.h"

#include <algorithm>
#include <climits>

#include "base/exit.h"

namespace tessary {
namespace {

bool IsBlank(char c) {
  // Space and every control byte count as blank, except NUL. The unsigned cast keeps bytes from
  // 0x80 upward out of the blank set.
  return static_cast<unsigned char>(c) <= ' ' && c != '\0';
}

bool IsAsciiLetterOrDigit(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::vector<std::string> SplitToList(const std::string& text, const std::string& separator) {
  std::vector<std::string> list;
  // An empty separator returns the whole text as one piece; the loop below would never advance
  // past it.
  if (separator.empty()) return {text};
  // With the separator appended, every piece ends at a hit and find never returns npos. For
  // example, "a,,b" becomes "a,,b," and splits into "a", "" and "b".
  std::string work = text + separator;
  size_t pos = 0;
  while (pos < work.size()) {
    size_t hit = work.find(separator, pos);
    list.push_back(work.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
  return list;
}

size_t Utf8Sequence(std::string_view s, uint32_t& cp) {
  if (s.empty()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && b(i) >= lo && b(i) <= hi;
  };
  unsigned c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only encode overlong forms.
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    cp = ((c & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    // The second byte is narrowed for two leads: after 0xE0 it must be at least 0xA0, refusing
    // overlong forms, and after 0xED at most 0x9F, refusing surrogates.
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = c == 0xED ? 0x9F : 0xBF;
    if (cont(1, lo, hi) && cont(2)) {
      cp = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      return 3;
    }
    return 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // A second byte of at least 0x90 after 0xF0 refuses overlong forms; at most 0x8F after 0xF4
    // keeps the code point at or below U+10FFFF.
    unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    if (cont(1, lo, hi) && cont(2) && cont(3)) {
      cp = ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
      return 4;
    }
  }
  // Reached for the bytes 0x80 to 0xC1 and 0xF5 to 0xFF, and for leads whose continuation bytes do
  // not fit.
  return 0;
}

size_t CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  uint32_t ignored = 0;
  // The floor of 1 makes a stray byte count as one character, so the loops that step by this
  // length always move forward.
  return std::max<size_t>(1, Utf8Sequence(text, ignored));
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += CharacterLength(text.substr(at))) ++count;
  return count;
}

std::string_view FirstCharacters(std::string_view text, size_t count) {
  size_t at = 0;
  for (; count > 0 && at < text.size(); --count) at += CharacterLength(text.substr(at));
  return text.substr(0, at);
}

// Picks the sequence length from the code point's range. For example, 0xE9 gives 0xC0|3 = 0xC3,
// then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ShortCopy(const std::string& text, int start, int count) {
  // Both arguments are checked before any work, so a bad call throws even on an empty text.
  if (start < 0 || start > 255 || count < 0 || count > 255) {
    throw RangeError("ShortCopy(" + std::to_string(start) + ", " + std::to_string(count) + ")");
  }
  // Counted and cut in characters, so that a name in any script keeps its length and stays whole.
  const std::string_view cut = FirstCharacters(text, 255);
  // A start beyond the last character, a zero count, or an empty text gives "". Here start 0 is
  // treated like start 1.
  if (cut.empty() || count == 0 || start > static_cast<int>(CharacterCount(cut))) return {};
  // Skips start-1 characters. For example, ShortCopy("héllo", 2, 3) skips "h" and returns "éll".
  const std::string_view from = cut.substr(FirstCharacters(cut, start == 0 ? 0 : start - 1).size());
  return std::string(FirstCharacters(from, static_cast<size_t>(count)));
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(blanks);
  // A text made only of these blanks becomes "". This set is narrower than IsBlank, which also
  // covers the other control bytes.
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` returns the text unchanged, since searching for it would never advance.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search resumes after the match in the input, so replacements never overlap or get
    // rescanned. Three backslashes under CollapseDoubleBackslashes therefore become two.
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Texts of different byte lengths are never equal, and only A-Z is folded.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

int StrToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Marks where the digits must begin, so "", "+" or "-" with no digit is rejected.
  const size_t digits = i;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Accumulation stops past INT_MAX+1, so the long long cannot overflow. The digits left over
    // then make i differ from the size, which throws.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  // INT_MAX+1 is allowed only with a minus sign, so "-2147483648" passes. Trailing blanks or other
  // characters leave i short of the size and are rejected, so "5 " throws.
  if (i == digits || i != text.size() || (negative ? -value < INT_MIN : value > INT_MAX)) {
    throw ConversionError("'" + text + "' is not a valid integer value");
  }
  return static_cast<int>(negative ? -value : value);
}

std::vector<std::string> SplitCommaText(const std::string& text) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  auto skip_blanks = [&] {
    while (i < n && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  while (i < n) {
    std::string item;
    // Inside quotes, a doubled quote stands for one quote character, and an unclosed quote takes
    // the rest of the text.
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && !IsBlank(text[i]) && text[i] != ',') item += text[i++];
    }
    items.push_back(item);
    skip_blanks();
    if (i < n && text[i] == ',') {
      if (i + 1 == n) items.emplace_back();  // a closing comma leaves one empty item
      ++i;
      skip_blanks();
    }
  }
  return items;
}

std::string PercentEncode(std::string_view text, std::string_view kept, bool blank_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // A NUL byte is always escaped, even if `kept` contains one.
    if (IsAsciiLetterOrDigit(c) || (c != '\0' && kept.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && blank_as_plus) {
      out += '+';
    } else {
      out += '%';
      // Each byte is written as two upper-case hex digits, so "é" in UTF-8 becomes "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EscapeAmpersand(std::string_view text) {
  return ReplaceAll(text, "&", "%26");
}

std::string EscapeFileParam(std::string_view text) {
  // "%" is escaped first, so the "%" introduced by "%26" and "%2B" is not escaped again. For
  // example, "a&b" becomes "a%26b", not "a%2526b".
  return ReplaceAll(ReplaceAll(ReplaceAll(text, "%", "%25"), "&", "%26"), "+", "%2B");
}

}  // namespace tessary
