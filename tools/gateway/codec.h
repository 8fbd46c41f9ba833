// Byte-level helpers of the reference gateway: form and percent decoding, Base64, zlib, MD5, the
// text form of the whole-file download and the record format of the control interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::gateway {

// An ordered list of form fields; names may repeat, order is kept as it came.
using Fields = std::vector<std::pair<std::string, std::string>>;

// The first value of `name`, or nullopt.
std::optional<std::string> FieldValue(const Fields& fields, std::string_view name);

// Decodes an application/x-www-form-urlencoded body (or a query string): "+" is a blank and "%XX" a
// byte. A part without "=" is a name with an empty value. Returns nullopt when a "%" is not followed by
// two hexadecimal digits.
std::optional<Fields> ParseForm(std::string_view body);

// Undoes "&" -> "%26": the only escape applied to names in "file=", "path=" and "dir=" values, so "%"
// and "+" in a name stay as they are.
std::string UnescapeAmpersand(std::string_view text);

// Undoes the escape of "%", "&" and "+" (as "%25", "%26", "%2B") that "file2=" values carry; any
// other "%XX" is decoded as well. nullopt when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text);

// Standard Base64 (RFC 4648) with padding; the decoder skips CR, LF, blanks and tabs and refuses
// anything else outside the alphabet, misplaced "=" and a length that is not a multiple of four.
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

// A zlib stream (RFC 1950) at the default level.
std::string ZlibCompress(std::string_view bytes);

// True when the first two bytes form a valid zlib header (deflate, window <= 32 KiB, FCHECK right,
// no preset dictionary).
bool HasZlibHeader(std::string_view bytes);

// Inflates one complete zlib stream that fills `bytes` exactly (checksum verified, nothing after
// it). nullopt when it is not such a stream or inflates to more than `max_output` bytes.
std::optional<std::string> ZlibInflate(std::string_view bytes, size_t max_output);

// Lower-case hexadecimal MD5 of some bytes.
std::string Md5Hex(std::string_view bytes);

// Incremental MD5 for files read in pieces.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void Update(const void* data, size_t size);
  std::string FinalHex();

 private:
  void* ctx_;  // EVP_MD_CTX, kept opaque so that callers need no OpenSSL headers.
};

// The text form of a file for the whole-file download: UTF-16 little-endian code units. Valid UTF-8
// becomes its code points; every byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC00 + byte (0x80..0xFF), so a decoder that turns those back into single bytes restores any file.
std::string BytesToUtf16Le(std::string_view bytes);
// The inverse, with the same lone-surrogate rule; nullopt for an odd length or a lone surrogate that
// is not U+DC80..U+DCFF.
std::optional<std::string> Utf16LeToBytes(std::string_view utf16);

// The record format of the control interface: one "key<TAB>value..." line per item, a blank line
// after each record. Values escape "\\", TAB, LF, CR and other control bytes ("\xHH").
std::string EscapeRecordValue(std::string_view value);
std::string UnescapeRecordValue(std::string_view value);

// Parses a decimal number without sign; nullopt for anything else (also empty or too large).
std::optional<uint64_t> ParseUnsigned(std::string_view text);

}  // namespace tessary::gateway
