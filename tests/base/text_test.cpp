/*
 * Unit tests pin down the edge cases of the text helpers: how splitting treats empty pieces, how
 * ShortCopy counts 1-based positions in characters inside a 255-character window, which integer
 * spellings StrToInt accepts, and how case folding and percent-encoding treat non-ASCII bytes.
 * Each test calls one helper with literal input and compares to a literal result, so no state or
 * call order is shared.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/exit.h"

namespace tessary {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitToList, EdgesOfSeparators) {
  EXPECT_EQ(SplitToList("a;b", ";"), (Pieces{"a", "b"}));
  // Adjacent separators give an empty piece between them rather than being merged.
  EXPECT_EQ(SplitToList("a;;b", ";"), (Pieces{"a", "", "b"}));
  EXPECT_EQ(SplitToList("a", ";"), (Pieces{"a"}));  // the separator the split appends adds nothing
  EXPECT_EQ(SplitToList("a;", ";"), (Pieces{"a", ""}));
  // Empty input still yields one empty piece, not an empty list.
  EXPECT_EQ(SplitToList("", ";"), (Pieces{""}));
  EXPECT_EQ(SplitToList(";a", ";"), (Pieces{"", "a"}));
  // A separator of several characters is matched as a whole.
  EXPECT_EQ(SplitToList("a%20b", "%20"), (Pieces{"a", "b"}));
}

TEST(ShortCopy, LooksOnlyAtTheFirst255Characters) {
  const std::string long_text = std::string(254, 'a') + "bcd";
  // Positions are 1-based: 254 selects the last 'a', and the window ends at character 255, so only
  // "ab" comes back although "bcd" follows.
  EXPECT_EQ(ShortCopy(long_text, 254, 10), "ab");
  EXPECT_EQ(ShortCopy("hello", 2, 3), "ell");
  // A count past the end stops at the end of the text.
  EXPECT_EQ(ShortCopy("hello", 4, 200), "lo");
  // A start past the end gives an empty result, not an error; only a start above 255 or a negative
  // count throws.
  EXPECT_EQ(ShortCopy("hello", 6, 1), "");
  EXPECT_EQ(ShortCopy("hello", 1, 0), "");
  EXPECT_EQ(ShortCopy("", 1, 5), "");
  EXPECT_THROW(ShortCopy("hello", 256, 1), SessionError);
  EXPECT_THROW(ShortCopy("hello", 1, -1), SessionError);
}

TEST(ShortCopy, CountsAndCutsCharactersNotBytes) {
  std::string e_acute;
  for (int i = 0; i < 300; ++i) e_acute += "\xC3\xA9";
  // Each two-byte sequence is one character, so 255 characters are 510 bytes.
  EXPECT_EQ(ShortCopy(e_acute, 1, 255), e_acute.substr(0, 510));  // 255 characters
  EXPECT_EQ(ShortCopy(e_acute, 255, 10), "\xC3\xA9");
  EXPECT_EQ(ShortCopy("a\xC3\xA9 b", 2, 2), "\xC3\xA9 ");
  // A byte that starts no character is one of its own; a cut never splits a character.
  EXPECT_EQ(ShortCopy("a\xFF\xC3\xA9\xC3", 2, 2), "\xFF\xC3\xA9");
  // The trailing two bytes begin an incomplete three-byte character, so count 1 returns only the
  // complete first character.
  EXPECT_EQ(ShortCopy("\xE2\x82\xAC\xE2\x82", 1, 1), "\xE2\x82\xAC");
  // One four-byte character, 'x', then three bytes counted one each: 1 + 1 + 3 = 5.
  EXPECT_EQ(CharacterCount("\xF0\x9F\x98\x80x\xED\xA0\x80"), 5u);  // a surrogate's bytes count alone
}

TEST(StrToInt, DecimalsWithBlanksAndSignOnly) {
  EXPECT_EQ(StrToInt(" 8080"), 8080);
  EXPECT_EQ(StrToInt("-1"), -1);
  EXPECT_EQ(StrToInt("+2"), 2);
  // A trailing blank is refused though a leading one is accepted; 2147483648 is one past the
  // largest 32-bit int.
  for (const char* bad : {"8080 ", "", " ", "80a", "2147483648", "99999999999"}) {
    EXPECT_THROW(StrToInt(bad), ConversionError) << bad;
  }
  try {
    StrToInt("x");
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "'x' is not a valid integer value");
  }
}

TEST(CommaText, BlanksAndCommasSeparateQuotesGroup) {
  EXPECT_EQ(SplitCommaText("a,b c"), (Pieces{"a", "b", "c"}));
  // Double quotes keep a blank inside one piece and are dropped from it.
  EXPECT_EQ(SplitCommaText("\"a b\",c"), (Pieces{"a b", "c"}));
  EXPECT_EQ(SplitCommaText("a,,b,"), (Pieces{"a", "", "b", ""}));
  // Blanks alone give no pieces at all, unlike the empty pieces commas produce.
  EXPECT_EQ(SplitCommaText("  "), Pieces{});
}

TEST(Case, AsciiOnlyWhateverTheLocale) {
  // Only ASCII letters are lowered; the two-byte letter passes unchanged.
  EXPECT_EQ(AsciiLower("TESSARY-Agent \xC3\x89"), "tessary-agent \xC3\x89");
  EXPECT_TRUE(EqualsIgnoringCase("Software\\Tessary", "SOFTWARE\\tessary"));
  EXPECT_FALSE(EqualsIgnoringCase("ab", "abc"));
}

TEST(PercentEncode, KeptCharactersBlanksAndBytes) {
  // A blank becomes '+', "*-._" stay, '~' is escaped, and each byte of a multibyte character is
  // escaped on its own.
  EXPECT_EQ(FormEncodeText("a b*-._~&=\xC3\xA9"), "a+b*-._%7E%26%3D%C3%A9");
  // The second argument lists extra characters to keep; '/' is not in it.
  EXPECT_EQ(PercentEncode("a!b c/", "!"), "a!b+c%2F");
  // With false a blank becomes %20, and a literal '+' is escaped too.
  EXPECT_EQ(PercentEncode("a b+", "", false), "a%20b%2B");
  EXPECT_EQ(FormEncodeText(std::string("\0", 1)), "%00");
}

TEST(NameEscapes, AmpersandAndFileParam) {
  // EscapeAmpersand changes only '&'; EscapeFileParam also escapes '%' and '+'.
  EXPECT_EQ(EscapeAmpersand("a&b%c+d"), "a%26b%c+d");
  EXPECT_EQ(EscapeFileParam("a&b%c+d"), "a%26b%25c%2Bd");
}

}  // namespace
}  // namespace tessary
