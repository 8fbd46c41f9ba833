/*
 * Converts bytes between the encodings the gateway speaks: URL-encoded forms and percent escapes,
 * Base64, zlib streams, MD5 digests, UTF-16LE text with lone surrogates standing for stray bytes,
 * and the escaped values of tab-separated record lines. Every function is stateless except Md5,
 * which holds an OpenSSL digest context from construction to destruction; Md5Hex wraps one Update
 * and one FinalHex. Decoders report malformed input as nullopt, while ZlibCompress and the Md5
 * constructor throw std::runtime_error. Percent and record escapes share HexValue, and the Base64
 * decoder builds its lookup table from the same alphabet the encoder writes with.
 */
#include "codec.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <charconv>
#include <stdexcept>

#include "base/text.h"

namespace tessary::gateway {
namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character, which
// DecodeEscapes treats as a broken escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "%XX" (and "+" as a blank when asked); nullopt on a broken escape.
std::optional<std::string> DecodeEscapes(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two characters after the "%": for "%4" at the end, i + 2 equals the size
      // and the input is refused, while "%41" gives 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      // Skips the two digits just consumed; the loop's ++i then moves past the escape.
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes one 16-bit unit low byte first; BytesToUtf16Le only passes values below 0x10000 because
// it splits larger code points into surrogates first.
void AppendUtf16(std::string& out, uint32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>((unit >> 8) & 0xFF));
}

}  // namespace

// Linear scan that returns the first match, so with a repeated name every later value is ignored.
std::optional<std::string> FieldValue(const Fields& fields, std::string_view name) {
  for (const auto& [n, v] : fields) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// Splits on "&" and then at the first "=", so "a=b=c" gives name "a" and value "b=c"; empty parts
// as in "a=1&&b" are skipped, and "b" becomes ("b", ""). An empty body yields an empty list, not
// nullopt. The loop runs while start <= size so a last part without a trailing "&" is read; after
// a trailing "&" start passes the size and the loop stops.
std::optional<Fields> ParseForm(std::string_view body) {
  Fields fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view part = body.substr(start, end - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      auto name = DecodeEscapes(part.substr(0, eq), true);
      auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                : DecodeEscapes(part.substr(eq + 1), true);
      // One broken escape in any name or value rejects the whole body.
      if (!name || !value) return std::nullopt;
      fields.emplace_back(std::move(*name), std::move(*value));
    }
    start = end + 1;
  }
  return fields;
}

// Only the exact three characters "%26" are replaced; a shorter tail such as "%2" at the end is
// copied as is, since substr then returns fewer than three characters.
std::string UnescapeAmpersand(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "%26") {
      out.push_back('&');
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  return DecodeEscapes(text, false);
}

// Encodes each full 3-byte group as four characters, then pads the rest: "Ma" (0x4D 0x61) leaves
// rest 2 and v 0x4D6100, giving "TWE="; a single leftover byte gives two characters and "==".
// Empty input gives an empty string.
std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Casting to unsigned char keeps bytes above 0x7F from sign-extending into the shifted value.
  auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back(kBase64Alphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = b(i) << 16;
    if (rest == 2) v |= b(i + 1) << 8;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Whitespace is skipped anywhere; each four-character group yields three bytes, one fewer per "=".
// Empty or whitespace-only input yields an empty string.
std::optional<std::string> Base64Decode(std::string_view text) {
  // Built once on the first call; -1 marks every byte outside the alphabet, "=" included.
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    return t;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t quad[4];
  int filled = 0;
  int padding = 0;
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      // Padding may only fill the last one or two places of the final group.
      if (filled < 2) return std::nullopt;
      ++padding;
      quad[filled++] = 0;
    } else {
      // A data character after any "=" is refused, so "AB=C" fails.
      if (padding > 0 || table[c] < 0) return std::nullopt;
      quad[filled++] = static_cast<uint32_t>(table[c]);
    }
    if (filled == 4) {
      uint32_t v = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
      out.push_back(static_cast<char>((v >> 16) & 0xFF));
      if (padding < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
      if (padding < 1) out.push_back(static_cast<char>(v & 0xFF));
      filled = 0;
      // With padding at 3 a later data character fails the check above, and a later "=" fails the
      // filled < 2 check because filled is back to 0.
      if (padding > 0) padding = 3;  // nothing but white space may follow a padded group
    }
  }
  // A trailing partial group, such as "QQ" without padding, is refused.
  if (filled != 0) return std::nullopt;
  return out;
}

std::string ZlibCompress(std::string_view bytes) {
  // compressBound gives the worst-case size; compress2 writes the real length back into size,
  // which then trims the string.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  int rc =
      compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw std::runtime_error("zlib compression failed");
  out.resize(size);
  return out;
}

bool HasZlibHeader(std::string_view bytes) {
  if (bytes.size() < 2) return false;
  unsigned cmf = static_cast<unsigned char>(bytes[0]);
  unsigned flg = static_cast<unsigned char>(bytes[1]);
  // Low nibble 8 means deflate, a high nibble of at most 7 a window up to 32 KiB, CMF*256+FLG must
  // divide by 31, and bit 0x20 would ask for a preset dictionary. The common 0x78 0x9C passes:
  // 0x789C is 30876, which is 31 × 996.
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0;
}

// Inflates in 64 KiB steps through a stack buffer, appending each step. The cap is checked before
// appending, so more than max_output bytes are never held; going over turns rc into Z_MEM_ERROR
// and ends in nullopt. Success needs Z_STREAM_END, which zlib reports only after the Adler-32
// trailer matches, and avail_in 0, so bytes after the stream are refused.
std::optional<std::string> ZlibInflate(std::string_view bytes, size_t max_output) {
  if (!HasZlibHeader(bytes)) return std::nullopt;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = sizeof buffer - zs.avail_out;
    if (out.size() + produced > max_output) {
      rc = Z_MEM_ERROR;
      break;
    }
    out.append(buffer, produced);
    // Z_BUF_ERROR with no input left means the stream ended early; the loop would stop anyway
    // because rc is no longer Z_OK.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // truncated stream
  }
  bool complete = rc == Z_STREAM_END && zs.avail_in == 0;
  // Frees zlib's state on every path once inflateInit has succeeded.
  inflateEnd(&zs);
  if (!complete) return std::nullopt;
  return out;
}

// Allocates the context and starts MD5 at once, so Update may follow directly; a null context or a
// failed init throws.
Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 is not available");
  }
}

Md5::~Md5() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Md5::Update(const void* data, size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size);
}

// Finishes the digest and hex-encodes it high nibble first; MD5 fills 16 bytes, so the result is
// 32 lower-case characters.
std::string Md5::FinalHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string Md5Hex(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.FinalHex();
}

// Walks the input with Utf8Sequence, which returns the length of a valid sequence and its code
// point, or 0. An invalid byte such as 0xFF becomes unit 0xDCFF. Code points from U+10000 up
// become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and
// 0xDC00 + 0x200 = 0xDE00.
std::string BytesToUtf16Le(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t cp = 0;
    size_t n = Utf8Sequence(bytes.substr(i), cp);
    if (n == 0) {
      AppendUtf16(out, 0xDC00 + static_cast<unsigned char>(bytes[i]));
      i += 1;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendUtf16(out, 0xD800 + (cp >> 10));
      AppendUtf16(out, 0xDC00 + (cp & 0x3FF));
    } else {
      AppendUtf16(out, cp);
    }
    i += n;
  }
  return out;
}

// Reads units little-endian. A high surrogate followed by a low one is joined back into one code
// point; a lone 0xDC80..0xDCFF becomes the single byte 0x80..0xFF; any other lone surrogate
// rejects the input. Every other unit is written as UTF-8 through AppendUtf8.
std::optional<std::string> Utf16LeToBytes(std::string_view utf16) {
  if (utf16.size() % 2 != 0) return std::nullopt;
  auto unit = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(utf16[2 * k])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(utf16[2 * k + 1])) << 8);
  };
  size_t count = utf16.size() / 2;
  std::string out;
  for (size_t k = 0; k < count; ++k) {
    uint32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u - 0xDC00));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// Bytes 0x80 and above pass through unchanged, so UTF-8 stays readable; 0x01 becomes "\x01" and
// DEL becomes "\x7f".
std::string EscapeRecordValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

// A backslash as the last character is kept as is, and an unknown escape keeps its second
// character, which is how a doubled backslash returns to one. "\x" needs two more characters,
// otherwise the "x" alone is kept.
std::string UnescapeRecordValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 >= value.size()) {
      out.push_back(value[i]);
      continue;
    }
    char next = value[++i];
    if (next == 't') {
      out.push_back('\t');
    } else if (next == 'n') {
      out.push_back('\n');
    } else if (next == 'r') {
      out.push_back('\r');
    } else if (next == 'x' && i + 2 < value.size()) {
      out.push_back(static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2])));
      i += 2;
    } else {
      out.push_back(next);
    }
  }
  return out;
}

// The 19-character cap keeps every accepted number below 10^19, under the uint64_t maximum;
// leading zeros count toward it. from_chars takes no sign for an unsigned type, and the
// end-pointer check refuses trailing characters such as "12a".
std::optional<uint64_t> ParseUnsigned(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tessary::gateway
