/*
 * Tests the language choice and the numbered messages. Lang reads the stored Language setting
 * once, at its first text, and answers English only for exactly "uk"; SetCurrent replaces that
 * choice later. NumberedMessage builds its text from the message number in the current language,
 * inserting an optional argument.
 */
#include "settings/lang.h"

#include <gtest/gtest.h>

#include "settings/messages.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::TestAgent;

TEST(Lang, OnlyLowerCaseUkIsEnglish) {
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::string>>{
           {"uk", "en"}, {"UK", "nl"}, {"nl", "nl"}, {"Nederlands", "nl"}, {"", "nl"}}) {
    TestAgent t;
    t.SetUser("Language", value);
    EXPECT_EQ(t.agent->lang.LangText("nl", "en"), expected) << value;
  }
}

TEST(Lang, TheChoiceIsFixedAtTheFirstText) {
  TestAgent t;
  t.SetUser("Language", "uk");
  EXPECT_EQ(t.agent->lang.LangText("nl", "en"), "en");
  // Writing the setting after the first text leaves the answer unchanged, because the choice was
  // already made.
  t.agent->settings.WriteSetting("Language", "nl");
  EXPECT_EQ(t.agent->lang.LangText("nl", "en"), "en");
  t.agent->lang.SetCurrent("nl");  // the configuration dialog switches at once
  EXPECT_EQ(t.agent->lang.LangText("nl", "en"), "nl");
}

TEST(Messages, NumberedTextsInBothLanguages) {
  TestAgent dutch;
  EXPECT_EQ(NumberedMessage(dutch.agent->lang, 2), "Kan geen verbinding maken met de server (Fout #2)");
  EXPECT_EQ(NumberedMessage(dutch.agent->lang, 3), "Kan geen verbinding maken met de server (Error #3)");
  EXPECT_EQ(NumberedMessage(dutch.agent->lang, 7, "winword"),
            "Kan het programma winword niet vinden (Error #7)");
  TestAgent english;
  english.SetUser("Language", "uk");
  EXPECT_EQ(NumberedMessage(english.agent->lang, 7, "winword"),
            "Cannot find application winword  (Error #7)");
  EXPECT_EQ(NumberedMessage(english.agent->lang, 12),
            "Upload has failed (connect to webserver and access file to retry this upload) (Error #12)");
  // Message 13 is checked by shape only: English has two line breaks and ends with "(Error #13)",
  // Dutch has three line breaks.
  const std::string m13 = NumberedMessage(english.agent->lang, 13);
  EXPECT_EQ(std::count(m13.begin(), m13.end(), '\n'), 2);
  EXPECT_TRUE(m13.ends_with("(Error #13)"));
  const std::string dutch13 = NumberedMessage(dutch.agent->lang, 13);
  EXPECT_EQ(std::count(dutch13.begin(), dutch13.end(), '\n'), 3);
}

}  // namespace
}  // namespace tessary
