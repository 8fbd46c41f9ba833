/*
 * Checks three helpers: SplitToList on separators, ShortCopy's one-based window over the first 255
 * characters, and Delay's stepped waiting through the agent's clock.
 */
#include "app/helpers.h"

#include <gtest/gtest.h>

#include "app/agent.h"
#include "app/exit.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitToList, EdgesOfSeparators) {
  EXPECT_EQ(SplitToList("a;b", ";"), (Pieces{"a", "b"}));
  EXPECT_EQ(SplitToList("a;;b", ";"), (Pieces{"a", "", "b"}));
  EXPECT_EQ(SplitToList("a", ";"), (Pieces{"a"}));  // the separator the split appends adds nothing
  EXPECT_EQ(SplitToList("a;", ";"), (Pieces{"a", ""}));
  EXPECT_EQ(SplitToList("", ";"), (Pieces{""}));
  EXPECT_EQ(SplitToList(";a", ";"), (Pieces{"", "a"}));
  EXPECT_EQ(SplitToList("a%20b", "%20"), (Pieces{"a", "b"}));
}

TEST(ShortCopy, LooksOnlyAtTheFirst255Characters) {
  const std::string long_text = std::string(254, 'a') + "bcd";
  // The text has 257 characters. From position 254, only positions 254 and 255 fall inside the
  // window, giving "ab" rather than "abcd".
  EXPECT_EQ(ShortCopy(long_text, 254, 10), "ab");
  EXPECT_EQ(ShortCopy("hello", 2, 3), "ell");
  EXPECT_EQ(ShortCopy("hello", 4, 200), "lo");
  EXPECT_EQ(ShortCopy("hello", 6, 1), "");
  EXPECT_EQ(ShortCopy("hello", 1, 0), "");
  EXPECT_EQ(ShortCopy("", 1, 5), "");
  EXPECT_THROW(ShortCopy("hello", 256, 1), SessionError);
  EXPECT_THROW(ShortCopy("hello", 1, -1), SessionError);
}

TEST(Delay, WaitsInTenMillisecondStepsThroughTheClockAndPumps) {
  testing::TestAgent t;
  // 35 milliseconds become four 10-millisecond sleeps, 40 in all, with four pumps; a zero delay
  // does not sleep.
  Delay(*t.agent, 35);
  EXPECT_EQ(t.clock.TotalSlept(), 40);
  EXPECT_EQ(t.ui.pumps, 4);
  Delay(*t.agent, 0);
  EXPECT_EQ(t.clock.TotalSlept(), 40);
}

}  // namespace
}  // namespace tessary
