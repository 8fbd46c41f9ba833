/*
 * Checks how CaptureSlots fills the parameter slots from the program's arguments. Slot 0 always
 * gets the program path. A lone parameter is split into pieces on "%20", or on blanks when it
 * holds no "%20", until a terminator. Several parameters are copied one per slot as they are.
 * Pieces past the twentieth stop the session with SessionError, while extra separate parameters
 * are just dropped.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "base/exit.h"

namespace tessary {
namespace {

const std::string kProgram = "/opt/tessary/tessary-agent";

// Puts kProgram in front as the program path, so each case lists only its parameters, and captures
// into fresh slots.
ParameterSlots Capture(std::vector<std::string> args) {
  args.insert(args.begin(), kProgram);
  ParameterSlots slots;
  CaptureSlots(args, slots);
  return slots;
}

struct SingleCase {
  const char* name;
  std::string parameter;
  std::vector<std::string> expected;  // slots 1.. (the rest empty)
};

class SingleParameterTest : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleParameterTest, FillsSlotsInOrder) {
  const SingleCase& c = GetParam();
  ParameterSlots slots = Capture({c.parameter});
  EXPECT_EQ(slots[0], kProgram);
  for (int i = 1; i < kSlotCount; ++i) {
    // Slots after the listed pieces must stay empty: with three expected pieces, slot 4 onward is
    // compared with the empty string.
    const std::string expected = i <= static_cast<int>(c.expected.size()) ? c.expected[i - 1] : "";
    EXPECT_EQ(slots[i], expected) << "slot " << i;
  }
}

// Without any "%20", blanks separate: leading and trailing blanks add nothing and a doubled blank
// gives an empty slot. A terminator after exactly twenty pieces does not count as a twenty-first.
INSTANTIATE_TEST_SUITE_P(
    Forms, SingleParameterTest,
    ::testing::Values(
        SingleCase{"terminator_stops_the_capture",
                   "p1%20p2%20p3%20p4%20p5%20p6%20p7%20p8%20p9%20end%20p11",
                   {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"}},
        SingleCase{"leading_escape_is_dropped", "%20x%20428600%20edit", {"x", "428600", "edit"}},
        SingleCase{"end_with_slash_terminates", "a%20b%20end/%20c", {"a", "b"}},
        SingleCase{"terminator_is_case_sensitive", "a%20END%20b", {"a", "END", "b"}},
        SingleCase{"blanks_when_no_escape", "  x 428600  edit ", {"x", "428600", "", "edit"}},
        SingleCase{"escape_wins_over_blanks", "a b%20c", {"a b", "c"}},
        SingleCase{"doubled_escape_gives_empty_slot", "a%20%20b", {"a", "", "b"}},
        SingleCase{"trailing_escape_adds_nothing", "a%20b%20", {"a", "b"}},
        SingleCase{"twenty_pieces_fit",
                   "1%202%203%204%205%206%207%208%209%2010%2011%2012%2013%2014%2015%2016%2017%2018%2019%2020",
                   {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
                    "11", "12", "13", "14", "15", "16", "17", "18", "19", "20"}},
        SingleCase{
            "twenty_then_terminator",
            "1%202%203%204%205%206%207%208%209%2010%2011%2012%2013%2014%2015%2016%2017%2018%2019%2020%20end",
            {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
             "11", "12", "13", "14", "15", "16", "17", "18", "19", "20"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One parameter of twenty-one pieces throws, yet the twenty pieces captured before the throw stay
// in the slots.
TEST(CommandLine, TwentyFirstPieceStopsTheSession) {
  std::vector<std::string> args = {
      kProgram,
      "1%202%203%204%205%206%207%208%209%2010%2011%2012%2013%2014%2015%2016%2017%2018%2019%2020%2021"};
  ParameterSlots slots;
  EXPECT_THROW(CaptureSlots(args, slots), SessionError);
  EXPECT_EQ(slots[20], "20");  // what was captured stays, for the masked parameter lines
}

TEST(CommandLine, SeveralParametersAreTakenAsTheyAre) {
  ParameterSlots slots = Capture({"x", "428600", "edit", "dms:80", "key", "word", "true", "a%20b", "end"});
  EXPECT_EQ(slots[0], kProgram);
  EXPECT_EQ(slots[3], "edit");
  EXPECT_EQ(slots[8], "a%20b");  // no splitting
  EXPECT_EQ(slots[9], "end");    // no terminator
  EXPECT_EQ(slots[10], "");
}

// Twenty-five separate parameters fill slots 1 to 20, and the rest are dropped without an error.
TEST(CommandLine, ParametersBeyondTheTwentiethAreIgnored) {
  std::vector<std::string> args;
  for (int i = 1; i <= 25; ++i) args.push_back(std::to_string(i));
  ParameterSlots slots = Capture(args);
  EXPECT_EQ(slots[20], "20");
}

TEST(CommandLine, NoParametersLeaveEverySlotEmpty) {
  ParameterSlots slots;
  CaptureSlots({kProgram}, slots);
  for (const auto& slot : slots) EXPECT_EQ(slot, "");
}

}  // namespace
}  // namespace tessary
