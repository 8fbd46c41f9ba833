// The script text parser and the local script source, on fake ports.
#include "scripts/script_source.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::ExitOf;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the agent's script table into (name, value) pairs in stored order, so a whole table,
// duplicates included, can be checked with one EXPECT_EQ.
Pairs TableOf(Agent& agent) {
  Pairs pairs;
  for (const auto& p : agent.script.pairs()) pairs.emplace_back(p.name, p.value);
  return pairs;
}

// Each case gives the text, the count ParseScript returns and the table it leaves. The first
// character is skipped whatever it is; after that, fields alternate name and value. An empty name
// field counts but takes no value, so "*a*1***b*2*" reads the names a, "", "", b: four passes and
// two stored pairs. A name field with no closing star, as in "ok", is not counted.
TEST(ParseScript, FieldsAlternateNameAndValue) {
  struct Case {
    std::string name;
    std::string text;
    int passes;
    Pairs pairs;
  };
  const Case cases[] = {
      {"nothing", "", 0, {}},
      {"one star", "*", 0, {}},
      {"a reply that is no script", "ok", 0, {}},
      {"two stars: one empty name", "**", 1, {}},
      {"plain", "*1_command*caption*1_message*Hello*", 2, {{"1_command", "caption"}, {"1_message", "Hello"}}},
      {"any first character", "\n*1_command*caption*", 2, {{"1_command", "caption"}}},
      {"a byte-order mark is one character", "\xEF\xBB\xBF*a*b*", 2, {{"a", "b"}}},
      {"stray stars between pairs", "*a*1***b*2*", 4, {{"a", "1"}, {"b", "2"}}},
      {"an empty value", "*a**b*2*", 2, {{"a", ""}, {"b", "2"}}},
      {"an unclosed value is lost", "*a*1*b*tail", 2, {{"a", "1"}, {"b", ""}}},
      {"line breaks inside fields", "*3line*echo a\r\necho b*", 1, {{"3line", "echo a\r\necho b"}}},
      {"both pairs of one name are kept", "*x*1*x*2*", 2, {{"x", "1"}, {"x", "2"}}},
  };
  for (const Case& c : cases) {
    testing::TestAgent t;
    // This pair appears in no expected table, so ParseScript must empty the table before it reads.
    t.agent->script.Add("earlier", "script");
    // The return value counts name fields read, not pairs stored: "**" returns 1 and stores
    // nothing.
    EXPECT_EQ(ParseScript(*t.agent, c.text), c.passes) << c.name;
    EXPECT_EQ(TableOf(*t.agent), c.pairs) << c.name;
    // Every field read as a name counts one on the transfer display.
    EXPECT_EQ(t.agent->gateway.progress.transferred_total, c.passes) << c.name;
  }
}

// Lookup returns the value of the last pair stored under exactly that name, and "" when no pair
// has it.
TEST(ParseScript, TheLaterPairWinsAndMissingMeansEmpty) {
  testing::TestAgent t;
  ParseScript(*t.agent, "*1_message*first*1_command*caption*1_message*second*");
  EXPECT_EQ(t.agent->script.Lookup("1_message"), "second");
  EXPECT_EQ(t.agent->script.Lookup("1_command"), "caption");
  EXPECT_EQ(t.agent->script.Lookup("1_Message"), "");  // names compare exactly
  EXPECT_EQ(t.agent->script.Lookup("2_command"), "");
}

// The loop builds "*1_pad*x*2_pad*x*...", one pair per i, so 20,000 pairs parse. Appending
// "one*more*" makes 20,001, and the parse throws SessionError instead of returning.
TEST(ParseScript, MoreThanTwentyThousandPairsStopTheSession) {
  testing::TestAgent t;
  std::string text = "*";
  for (int i = 1; i <= 20000; ++i) text += std::to_string(i) + "_pad*x*";
  EXPECT_EQ(ParseScript(*t.agent, text), 20000);
  EXPECT_THROW(ParseScript(*t.agent, text + "one*more*"), SessionError);
}

// An empty string writes no file, so that case is the missing file. The one-star text and the
// non-script text both parse to no pairs, and each case ends with kExitFatal and exactly this one
// error line.
TEST(DoLocalAdvanced, MissingEmptyOrUnreadableFiles) {
  for (const std::string content : {"", "*", "not a script"}) {
    testing::TestAgent t;
    t.SetUser("Language", "uk");
    if (!content.empty()) testing::WriteFileBytes(t.dir / "s.txt", content);
    t.agent->session.strScriptFile = t.dir / "s.txt";
    EXPECT_EQ(ExitOf([&] { DoLocalAdvanced(*t.agent); }), kExitFatal) << content;
    EXPECT_EQ(t.ui.errors, std::vector<std::string>{"Error: Failed to connect to server (Error #11)"});
  }
  // A file that another program holds: only the reader's own message, then the end.
  testing::TestAgent t;
  t.SetUser("Language", "uk");
  testing::WriteFileBytes(t.dir / "held.txt", "*1_command*caption*1_message*x*");
  std::error_code ec;
  // editor keeps the file open with kDenyWrite until the end of the test, so the agent's read
  // fails while the file exists.
  auto editor = t.files->Open(t.dir / "held.txt", OpenMode::kDenyWrite, ec);
  t.agent->session.strScriptFile = t.dir / "held.txt";
  EXPECT_EQ(ExitOf([&] { DoLocalAdvanced(*t.agent); }), kExitFatal);
  // This failure shows one message and no error entry, and the run stops after the "Analyzing..."
  // status.
  EXPECT_TRUE(t.ui.errors.empty());
  EXPECT_EQ(t.ui.messages.size(), 1u);
  EXPECT_EQ(t.ui.statuses, std::vector<std::string>{"Analyzing..."});
}

// The key and server come from the user settings even when the session already holds a server. The
// script's setsetting step stores the proxy password. The debug log records the file name and the
// script text, but neither secret.
TEST(DoLocalAdvanced, RunsWithTheConfiguredKeyAndServerAndMasksSecrets) {
  testing::TestAgent t;
  t.SetUser("Debuglog", t.dir / "debug.log");
  t.SetUser("Key", "k3y-from-settings");
  t.SetUser("Server", "dms.example:8443");
  testing::WriteFileBytes(t.dir / "s.txt",
                          "*1_command*setsetting*1_setting*ProxyPassword*1_value*pr0xy-s3cret*"
                          "2_command*caption*2_message*Done*");
  t.agent->session.strScriptFile = t.dir / "s.txt";
  // Before the run strServer holds the script path. The check below shows that DoLocalAdvanced
  // replaces it with the configured server.
  t.agent->session.strServer = t.dir / "s.txt";  // the command line's server place
  DoLocalAdvanced(*t.agent);
  EXPECT_EQ(t.agent->session.strSessionkey, "k3y-from-settings");
  EXPECT_EQ(t.agent->session.strServer, "dms.example:8443");
  EXPECT_EQ(t.user.Read(kSettingsKey, "ProxyPassword"), "pr0xy-s3cret");
  EXPECT_EQ(t.ui.statuses, (std::vector<std::string>{"Analyseren...", "Done"}));
  const std::string log = testing::ReadFileBytes(t.dir / "debug.log");
  EXPECT_NE(log.find("Reading file: " + (t.dir / "s.txt")), std::string::npos);
  // The logged script puts each field on its own line, with CRLF after each one.
  EXPECT_NE(log.find("Debug: LocalAdvanced: \r\n1_command\r\nsetsetting\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("pr0xy-s3cret"), std::string::npos) << log;
  EXPECT_EQ(log.find("k3y-from-settings"), std::string::npos) << log;
}

}  // namespace
}  // namespace tessary
