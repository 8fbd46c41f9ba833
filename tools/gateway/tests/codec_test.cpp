/*
 * Unit tests for the gateway's codec helpers: form parsing and the second decoding of file names,
 * Base64, zlib, MD5, the UTF-16LE whole-file text, record escaping and plain decimal parsing. Each
 * test feeds fixed strings or seeded random bytes, then checks exact results, round trips and
 * refusals. Optional results are tested for emptiness to show that bad input is refused rather
 * than half-decoded.
 */
#include "codec.h"

#include <gtest/gtest.h>

#include <random>

namespace tessary::gateway {
namespace {

// The same seed always gives the same bytes, so a failure reproduces. Only the low byte of each
// 32-bit draw is kept.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

TEST(FormTest, DecodesOnceKeepingOrderAndRepeats) {
  // Trace: "x+y%26z" decodes to "x y&z" ("+" becomes a blank, "%26" becomes "&"). "%252B" decodes
  // once to "%2B", not to "+". "flag", which has no "=", gets an empty value. Repeated names keep
  // their order.
  auto fields = ParseForm("b=2&a=x+y%26z&a=%252B&flag&empty=");
  ASSERT_TRUE(fields);
  Fields expected = {{"b", "2"}, {"a", "x y&z"}, {"a", "%2B"}, {"flag", ""}, {"empty", ""}};
  EXPECT_EQ(*fields, expected);
  // With "a" repeated, FieldValue returns the first value.
  EXPECT_EQ(FieldValue(*fields, "a"), "x y&z");
  EXPECT_FALSE(FieldValue(*fields, "c"));
}

TEST(FormTest, RefusesBrokenEscapes) {
  // An escape needs two hex digits, whether it sits in a value or in a name.
  for (const char* body : {"a=%", "a=%2", "a=%zz", "%g1=b"}) EXPECT_FALSE(ParseForm(body)) << body;
}

TEST(FormTest, SecondDecodingOfNames) {
  // "file=" values only had "&" escaped: "%" and "+" in names must survive.
  EXPECT_EQ(UnescapeAmpersand("\\a%26b\\50%+1.doc"), "\\a&b\\50%+1.doc");
  // "file2=" values had "%", "&" and "+" escaped: percent decoding undoes it exactly.
  EXPECT_EQ(PercentDecode("a%2526b%25%2B"), "a%26b%+");
  // Here "+" stays "+", unlike in form decoding; only the "%25" becomes "%".
  EXPECT_EQ(PercentDecode("50%25 a+b"), "50% a+b");
  // "%.d" is not a hex escape, so a raw "%" followed by non-hex is refused.
  EXPECT_FALSE(PercentDecode("50%.doc"));
}

TEST(Base64Test, RoundTripsAndSkipsLineBreaks) {
  // The sizes cover every remainder modulo 3. 57 bytes encode to exactly 76 characters, one full
  // line, and 1000 bytes span many lines.
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 57u, 1000u}) {
    std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
    std::string text = Base64Encode(bytes);
    std::string wrapped;
    // Lines of 76 characters are joined by CRLF, with none after the last line, so the decoder
    // must skip the breaks.
    for (size_t i = 0; i < text.size(); i += 76)
      wrapped += text.substr(i, 76) + (i + 76 < text.size() ? "\r\n" : "");
    EXPECT_EQ(Base64Decode(text), bytes);
    EXPECT_EQ(Base64Decode(wrapped), bytes);
  }
  EXPECT_EQ(Base64Encode("Man"), "TWFu");
  EXPECT_EQ(Base64Encode("Ma"), "TWE=");
}

TEST(Base64Test, RefusesCorruptText) {
  // The cases are a length that is not a multiple of 4, padding inside the text, too much padding,
  // a foreign character, data after padding, and a character after "=".
  for (const char* text : {"TWF", "TW=u", "T===", "TWFu!", "TWE=TWFu", "TWE=x", "TQ=a"}) {
    EXPECT_FALSE(Base64Decode(text)) << text;
  }
}

TEST(ZlibTest, InflatesOnlyWholeStreams) {
  std::string data = RandomBytes(5000, 7) + std::string(5000, 'a');
  std::string z = ZlibCompress(data);
  EXPECT_TRUE(HasZlibHeader(z));
  // The limit of 1048576 bytes is well above the 10000-byte output, so only stream integrity
  // decides here.
  EXPECT_EQ(ZlibInflate(z, 1 << 20), data);
  EXPECT_FALSE(ZlibInflate(z.substr(0, z.size() - 1), 1 << 20));  // checksum cut off
  EXPECT_FALSE(ZlibInflate(z + "x", 1 << 20));                    // trailing bytes
  // A limit of 100 is below the 10000 inflated bytes, so the result is refused rather than
  // truncated.
  EXPECT_FALSE(ZlibInflate(z, 100));                              // larger than allowed
  std::string flipped = z;
  flipped[z.size() / 2] ^= 0x55;
  EXPECT_FALSE(ZlibInflate(flipped, 1 << 20));
  EXPECT_EQ(ZlibInflate(ZlibCompress(""), 10), "");
  // A zlib header read as a big-endian 16-bit value must be a multiple of 31. 0x789D is 30877,
  // which leaves a remainder of 1.
  EXPECT_FALSE(HasZlibHeader("x\x9d"));
}

TEST(Md5Test, KnownDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(WholeFileTextTest, AnyBytesRoundTrip) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::string bytes = RandomBytes(4096, seed);
    // Random bytes are mostly invalid UTF-8, so this exercises the escaped-byte path in both
    // directions.
    EXPECT_EQ(Utf16LeToBytes(BytesToUtf16Le(bytes)), bytes);
  }
  // Valid UTF-8 becomes plain UTF-16 (with a surrogate pair above U+FFFF); broken sequences,
  // encoded surrogates and overlong forms become escaped bytes.
  EXPECT_EQ(BytesToUtf16Le("A\xC3\xA9"), std::string("A\0\xE9\0", 4));
  EXPECT_EQ(BytesToUtf16Le("\xF0\x9F\x98\x80"), std::string("\x3D\xD8\x00\xDE", 4));
  // A lone lead byte 0xC3 becomes the unit 0xDCC3, written little-endian as C3 DC.
  EXPECT_EQ(BytesToUtf16Le("\xC3"), std::string("\xC3\xDC", 2));
  // Each of the three bytes of an encoded surrogate is escaped on its own, giving three units.
  EXPECT_EQ(BytesToUtf16Le("\xED\xA0\x80"), std::string("\xED\xDC\xA0\xDC\x80\xDC", 6));
  EXPECT_EQ(BytesToUtf16Le("\xC0\xAF"), std::string("\xC0\xDC\xAF\xDC", 4));
  for (const char* text : {"", "plain", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_EQ(Utf16LeToBytes(BytesToUtf16Le(text)), text);
  }
  // A high surrogate with no low surrogate after it cannot be decoded.
  EXPECT_FALSE(Utf16LeToBytes(std::string("\x00\xD8", 2)));  // lone high surrogate
  // UTF-16 text needs an even number of bytes.
  EXPECT_FALSE(Utf16LeToBytes("abc"));                       // odd length
}

TEST(RecordTest, EscapesRoundTrip) {
  std::string value = std::string("a\tb\nc\rd\\e\x01\x7f\xff", 12);
  std::string escaped = EscapeRecordValue(value);
  // No tab, newline or carriage return may remain after escaping. The round trip then shows that
  // backslash and high bytes survive.
  EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos);
  EXPECT_EQ(UnescapeRecordValue(escaped), value);
}

TEST(NumberTest, ParsesPlainDecimalsOnly) {
  EXPECT_EQ(ParseUnsigned("2500000"), 2500000u);
  // The last case has 20 digits, above 18446744073709551615, so overflow is refused rather than
  // wrapped.
  for (const char* text : {"", "-1", "+1", "1e3", "12 ", "99999999999999999999"})
    EXPECT_FALSE(ParseUnsigned(text));
}

}  // namespace
}  // namespace tessary::gateway
