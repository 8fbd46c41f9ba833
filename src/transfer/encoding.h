#pragma once
// The encodings of transfer contents: zlib streams (deflate at the default level, RFC 1950) and
// Base64 (RFC 4648, standard alphabet, "=" padding) as the gateway's "content" fields carry them,
// and the UTF-16LE text of the old whole-file download.
#include <string>
#include <string_view>

namespace tessary {

// Base64 of `bytes`; with `line_breaks`, CR LF after every 76 characters (none after a last, shorter
// line, none for an empty text).
std::string Base64Encode(std::string_view bytes, bool line_breaks);

// zlib stream of `bytes` at zlib's default compression level.
std::string ZlibCompress(std::string_view bytes);
// The bytes of one complete zlib stream of at most `max_size` bytes once inflated; false for anything
// else, a larger result included (then `out` is unspecified). The bound keeps a small hostile reply
// from growing into more memory than the machine has.
bool ZlibInflate(std::string_view stream, std::string& out, size_t max_size);

// zlib, then Base64 in 76-character lines.
std::string CompressAndEncode(std::string_view bytes);
// Base64 in 76-character lines, without compression.
std::string EncodeOnly(std::string_view bytes);

// UTF-16 little-endian text as UTF-8. A lone surrogate U+DC80..U+DCFF stands for the single byte
// 0x80..0xFF that was not valid UTF-8 where the text came from, and becomes that byte again; any
// other lone surrogate, and an odd last byte, become U+FFFD.
std::string Utf16LeToUtf8(std::string_view text);

}  // namespace tessary
