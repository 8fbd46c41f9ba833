/*
 * Implements the transfer encodings. Base64 writes into a buffer sized in advance for characters
 * and line breaks. zlib goes through its one-shot compress2 and a bounded inflate loop. UTF-16LE
 * is decoded unit by unit through AppendUtf8.
 */
#include "transfer/encoding.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace tessary {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;
constexpr size_t kZlibPiece = size_t{1} << 20;

// Writes one to four bytes by range; for example, U+00E9 gives 0xC3 0xA9. The decoder below never
// passes a value above U+10FFFF.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Base64Encode(std::string_view bytes, bool line_breaks) {
  const size_t chars = (bytes.size() + 2) / 3 * 4;
  std::string out;
  // The size is exact: 4 characters per 3 input bytes rounded up, plus a CR LF before every 77th
  // character. So 152 characters take one break and 153 take two.
  out.resize(chars + (line_breaks && chars > 0 ? (chars - 1) / kLineLength * 2 : 0));
  char* o = out.data();
  size_t column = 0;
  auto put = [&](char c) {
    if (line_breaks && column == kLineLength) {
      *o++ = '\r';
      *o++ = '\n';
      column = 0;
    }
    *o++ = c;
    ++column;
  };
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte, as in "f", gives "Zg==", and two, as in "fo", give "Zm8=".
    const uint32_t v = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  return out;
}

std::string ZlibCompress(std::string_view bytes) {
  // compressBound is zlib's worst-case size, and the string is cut to the real size afterwards.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  const int rc =
      compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw std::runtime_error("zlib compression failed (" + std::to_string(rc) + ")");
  out.resize(size);
  return out;
}

bool ZlibInflate(std::string_view stream, std::string& out, size_t max_size) {
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  // The output grows by 1 MiB per inflate call and is trimmed to what was produced. The loop stops
  // at any code other than Z_OK or once past max_size, so it can overshoot by one piece before
  // failing.
  while (rc == Z_OK && out.size() <= max_size) {
    const size_t used = out.size();
    out.resize(used + kZlibPiece);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(kZlibPiece);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(used + kZlibPiece - z.avail_out);
  }
  // Success needs the stream's end, no input bytes left after it and the bound kept, so a
  // truncated reply or one with trailing bytes gives false.
  const bool complete = rc == Z_STREAM_END && z.avail_in == 0 && out.size() <= max_size;
  inflateEnd(&z);
  return complete;
}

std::string CompressAndEncode(std::string_view bytes) {
  return Base64Encode(ZlibCompress(bytes), true);
}

std::string EncodeOnly(std::string_view bytes) {
  return Base64Encode(bytes, true);
}

std::string Utf16LeToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2 * 3);
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const size_t units = text.size() / 2;
  // Reads the low byte first, so the bytes 0x41 0x00 are 'A'.
  auto unit = [&](size_t k) { return static_cast<uint32_t>(b[2 * k] | (b[2 * k + 1] << 8)); };
  for (size_t k = 0; k < units; ++k) {
    const uint32_t u = unit(k);
    // A pair is tried first, so D83D DE00 becomes U+1F600. A high surrogate followed by DC80..DCFF
    // is therefore read as a pair, not as a byte.
    if (u >= 0xD800 && u < 0xDC00 && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) < 0xE000) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      // DCE9, for instance, becomes the raw byte 0xE9.
      out += static_cast<char>(u - 0xDC00);
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  if (text.size() % 2 != 0) AppendUtf8(out, 0xFFFD);
  return out;
}

}  // namespace tessary
