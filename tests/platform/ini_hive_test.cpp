/*
 * Tests the INI file that holds values under registry-style key paths. Sections are named by key
 * path and value names match regardless of case. Quoted values use backslash escapes, damaged
 * lines are skipped, and a write keeps every other line byte for byte. Files are written private
 * (0600) through a temporary made anew, a file that is not text is refused, and the file locations
 * follow the XDG variables.
 */
#include "platform/posix/ini_hive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The key has no trailing backslash; the tests show that a section header or a lookup ending in
// one still matches it.
const char* kKey = "Software\\Tessary\\Settings";

TEST(IniHive, ReadsTheDocumentedFormat) {
  TempDir dir;
  WriteFileBytes(dir / "r.ini",
                 "# comment\r\n[Software\\Tessary\\Settings]\r\nLanguage=uk\r\n; other\r\n"
                 "Debuglog=/home/u/x=y.log\r\nQuoted=\" padded \\\"q\\\" \\\\ \\n end \"\r\n"
                 "[Software\\Tessary\\Domains\\dms.example.org:8443]\r\nusessl=yes\r\n");
  IniHive hive(dir / "r.ini");
  EXPECT_EQ(hive.Read(kKey, "Language"), "uk");
  EXPECT_EQ(hive.Read(kKey, "language"), "uk");  // names match regardless of case
  EXPECT_EQ(hive.Read(kKey, "Debuglog"), "/home/u/x=y.log");
  EXPECT_EQ(hive.Read(kKey, "Quoted"), " padded \"q\" \\ \n end ");
  // A trailing backslash on the lookup key finds the same section. usessl lives only under the
  // Domains key, so the Settings section does not have it.
  EXPECT_EQ(hive.Read("Software\\Tessary\\Domains\\dms.example.org:8443\\", "usessl"), "yes");
  EXPECT_EQ(hive.Read(kKey, "usessl"), std::nullopt);
  // A file that does not exist reads as having no values rather than failing.
  EXPECT_EQ(IniHive(dir / "missing.ini").Read(kKey, "Language"), std::nullopt);
}

TEST(IniHive, DamagedLinesAreIgnored) {
  TempDir dir;
  std::string damaged =
      "[Software\\Tessary\\Settings]\nno equals sign\n=value\n[broken\nBad=\"unterminated\n";
  // The explicit length keeps all 7 bytes. Control and high bytes in a value are returned
  // unchanged. Lines without '=', with an empty name, or with an unterminated quote are dropped.
  // The unclosed "[broken" header does not switch section, since Good is still found under
  // Settings, and the NUL line at the end is skipped.
  damaged += std::string("Bin=\x01\x02\xff", 7) + "\nGood=1\n";
  damaged.push_back('\0');
  damaged += "\n";
  WriteFileBytes(dir / "r.ini", damaged);
  IniHive hive(dir / "r.ini");
  EXPECT_EQ(hive.Read(kKey, "Bad"), std::nullopt);
  EXPECT_EQ(hive.Read(kKey, "Good"), "1");
  EXPECT_EQ(hive.Read(kKey, "Bin"), std::string("\x01\x02\xff"));
}

TEST(IniHive, WritesRoundTripPrivatelyAndKeepTheRest) {
  TempDir dir;
  const std::string path = dir / "cfg/tessary/registry.ini";
  WriteFileBytes(path, "# kept\n[Software\\Tessary\\Settings]\nA=1\n\n[Other]\nB=2\n");
  IniHive hive(path);
  // Each value needs quoting or escaping in some way, and reading it back right after the write
  // checks the round trip.
  for (const std::string value :
       {"", "plain", " leading", "trailing ", "\"quoted", "two\nlines", "back\\slash"}) {
    ASSERT_TRUE(hive.Write(kKey, "V", value));
    EXPECT_EQ(hive.Read(kKey, "V"), value);
  }
  // Lower-case "a" replaces the existing A line in place instead of adding one, as the prefix
  // check below shows.
  ASSERT_TRUE(hive.Write(kKey, "a", "changed"));
  // A new section is added for an unknown key. The key's trailing backslash does not matter to the
  // lookup below.
  ASSERT_TRUE(hive.Write("Software\\New\\", "C", "3"));
  EXPECT_EQ(hive.Read(kKey, "A"), "changed");
  EXPECT_EQ(hive.Read("Other", "B"), "2");
  EXPECT_EQ(hive.Read("Software\\New", "C"), "3");
  const std::string text = ReadFileBytes(path);
  // rfind at position 0 checks that the file starts this way. The comment is kept, A is changed in
  // place, and V is placed right after it in the same section, before the blank line.
  EXPECT_EQ(text.rfind("# kept\n[Software\\Tessary\\Settings]\nA=changed\nV=", 0), 0u) << text;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Writing leaves the file with mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Names the file cannot hold are refused and change nothing.
  for (const std::string name : {"", "x=y", "x\n[Other]\nB", "[Other]", "#c", ";c", "cr\r"}) {
    EXPECT_FALSE(hive.Write(kKey, name, "v")) << name;
  }
  // The file is unchanged byte for byte after all the refused names.
  EXPECT_EQ(ReadFileBytes(path), text);
}

TEST(IniHive, AWriteKeepsEveryOtherLineAsItStood) {
  TempDir dir;
  // Windows line ends, and a stray carriage return before one: written back unchanged, the line
  // stays a value line of the first section instead of turning into a section header.
  const std::string before = "[Software\\Tessary\\Settings]\r\n[ed=\"]\r\r\nA=1\r\n";
  WriteFileBytes(dir / "r.ini", before);
  IniHive hive(dir / "r.ini");
  ASSERT_TRUE(hive.Write(kKey, "B", "2"));
  // The added line takes the file's CRLF ending, and every existing line, including the stray
  // carriage return, is written back unchanged.
  EXPECT_EQ(ReadFileBytes(dir / "r.ini"), before + "B=2\r\n");
  EXPECT_EQ(hive.Read(kKey, "A"), "1");
  EXPECT_EQ(hive.Read(kKey, "B"), "2");
}

TEST(IniHive, AByteOrderMarkAndATrailingBackslashHideNothing) {
  TempDir dir;
  // As an editor on Windows saves it: the first section right after the mark.
  WriteFileBytes(dir / "r.ini", "\xEF\xBB\xBF[Software\\Tessary\\Settings\\]\r\nLanguage=uk\r\n");
  IniHive hive(dir / "r.ini");
  // The mark is not read as part of the section name, and the header's trailing backslash still
  // matches kKey.
  EXPECT_EQ(hive.Read(kKey, "Language"), "uk");
  ASSERT_TRUE(hive.Write(kKey, "Caching", "no"));
  // The mark and the CRLF endings are kept, and the new value is appended in the same style.
  EXPECT_EQ(ReadFileBytes(dir / "r.ini"),
            "\xEF\xBB\xBF[Software\\Tessary\\Settings\\]\r\nLanguage=uk\r\nCaching=no\r\n");
}

TEST(IniHive, AFileThatIsNotTextIsNeverWrittenOver) {
  TempDir dir;
  // UTF-16, as Notepad saves "Unicode": NUL bytes throughout.
  const std::string utf16("\xFF\xFE[\0S\0]\0\r\0\n\0L\0=\0u\0k\0", 20);
  WriteFileBytes(dir / "r.ini", utf16);
  IniHive hive(dir / "r.ini");
  EXPECT_EQ(hive.Read(kKey, "L"), std::nullopt);
  // The write is refused, and the check below confirms that the file was left as it was.
  EXPECT_FALSE(hive.Write(kKey, "Caching", "no"));
  EXPECT_EQ(ReadFileBytes(dir / "r.ini"), utf16);
}

TEST(IniHive, TheTemporaryFileIsMadeAnewAndPrivate) {
  TempDir dir;
  const std::string path = dir / "cfg/registry.ini";
  WriteFileBytes(path, "[Software\\Tessary\\Settings]\nA=1\n");
  // A planted link in the temporary file's place, and a stale temporary file anyone could read.
  std::filesystem::create_symlink(dir / "elsewhere.ini", path + ".tmp");
  IniHive hive(path);
  ASSERT_TRUE(hive.Write(kKey, "ProxyPassword", "pw"));
  // The write did not follow the planted link, so no file appeared at its target.
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.ini"));
  WriteFileBytes(path + ".tmp", "stale");
  ::chmod((path + ".tmp").c_str(), 0666);
  // This write succeeds despite the stale temporary file being readable by anyone, and the result
  // is still 0600.
  ASSERT_TRUE(hive.Write(kKey, "ProxyPassword", "pw2"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(hive.Read(kKey, "ProxyPassword"), "pw2");
  EXPECT_EQ(hive.Read(kKey, "A"), "1");
}

TEST(IniHive, LocationsFollowTheXdgVariables) {
  MapEnv env;
  env.Set("HOME", "/home/u");
  // With no XDG variables set, the user file goes under $HOME/.config and the machine file under
  // /etc/xdg.
  EXPECT_EQ(UserHivePath(env), "/home/u/.config/tessary/registry.ini");
  EXPECT_EQ(MachineHivePath(env), "/etc/xdg/tessary/registry.ini");
  env.Set("XDG_CONFIG_HOME", "/cfg");
  env.Set("XDG_CONFIG_DIRS", "/site:/etc/xdg");
  EXPECT_EQ(UserHivePath(env), "/cfg/tessary/registry.ini");
  // Only the first folder listed in XDG_CONFIG_DIRS is used for the machine file.
  EXPECT_EQ(MachineHivePath(env), "/site/tessary/registry.ini");
}

}  // namespace
}  // namespace tessary
