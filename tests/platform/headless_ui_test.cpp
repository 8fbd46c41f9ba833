/*
 * Tests the headless UI. Each dialog prints a bracketed line with its text to the given stream and
 * takes the next item from a comma-separated answer list. Progress setters print only when
 * something visible changes, and Run ticks through a fake clock until the first Quit. A
 * parameterized case gives the answer string, the dialogs in order with their expected results,
 * and the full expected output.
 */
#include "platform/headless/headless_ui.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/fakes.h"

namespace tessary {
namespace {

using testing::FakeClock;

// One dialog and what the headless UI answers to it.
struct Dialog {
  // kind chooses which HeadlessUi call the test makes for this dialog.
  enum Kind { kMessage, kError, kConfirm, kSelect } kind;
  std::string text;
  std::string expected;  // Confirm: "ok"/"cancel"; SelectFolder: the folder or "(cancel)"; else ""
};

// One parameterized case. name becomes the test's suffix through the lambda that ends the
// instantiation.
struct AnswerCase {
  const char* name;
  std::string answers;  // TESSARY_ANSWERS
  std::vector<Dialog> dialogs;
  std::string output;  // everything printed, in order
};

class HeadlessAnswers : public ::testing::TestWithParam<AnswerCase> {};

// Dialogs run in the listed order and the whole stream is compared once at the end. This checks
// both what each dialog printed and which answer it consumed.
TEST_P(HeadlessAnswers, DialogsPrintTheirTextAndTakeTheAnswersInOrder) {
  const AnswerCase& c = GetParam();
  FakeClock clock;
  std::ostringstream out;
  HeadlessUi ui(clock, out, c.answers);
  for (const Dialog& d : c.dialogs) {
    switch (d.kind) {
      case Dialog::kMessage:
        ui.MessageBox(d.text);
        break;
      case Dialog::kError:
        ui.ErrorBox("Error", d.text);
        break;
      case Dialog::kConfirm:
        // Confirm's bool is mapped to the words used in expected, so a mismatch shows as text.
        EXPECT_EQ(ui.Confirm(d.text) ? "ok" : "cancel", d.expected) << d.text;
        break;
      case Dialog::kSelect:
        // A nullopt from SelectFolder becomes "(cancel)", which is why a cancelled selection is
        // expected under that word.
        EXPECT_EQ(ui.SelectFolder(d.text).value_or("(cancel)"), d.expected) << d.text;
        break;
    }
  }
  EXPECT_EQ(out.str(), c.output);
}

// In these cases an empty list answers cancel and selects no folder, and "yes" counts as ok while
// "OK" in capitals cancels. Message and error boxes use up an answer without printing it: with
// "ok,ok,ok" the third ok goes to the first confirm, and the second confirm finds none. Empty
// items between commas are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessAnswers,
    ::testing::Values(
        AnswerCase{"no_answers_mean_ok_cancel_and_no_folder",
                   "",
                   {{Dialog::kMessage, "Saved", ""},
                    {Dialog::kConfirm, "Use the local copy?", "cancel"},
                    {Dialog::kSelect, "Choose a folder", "(cancel)"}},
                   "[message] Saved\n[confirm] Use the local copy?\n[answer] cancel\n"
                   "[select folder] Choose a folder\n[answer] cancel\n"},
        AnswerCase{"answers_in_order",
                   "ok,cancel,/home/u/docs",
                   {{Dialog::kConfirm, "a", "ok"},
                    {Dialog::kConfirm, "b", "cancel"},
                    {Dialog::kSelect, "c", "/home/u/docs"}},
                   "[confirm] a\n[answer] ok\n[confirm] b\n[answer] cancel\n[select folder] c\n"
                   "[answer] /home/u/docs\n"},
        AnswerCase{"yes_is_ok_and_other_words_cancel",
                   "yes,OK,no",
                   {{Dialog::kConfirm, "a", "ok"},
                    {Dialog::kConfirm, "b", "cancel"},
                    {Dialog::kConfirm, "c", "cancel"}},
                   "[confirm] a\n[answer] ok\n[confirm] b\n[answer] cancel\n[confirm] c\n[answer] cancel\n"},
        AnswerCase{"message_and_error_boxes_take_an_answer_too",
                   "ok,ok,ok",
                   {{Dialog::kMessage, "m", ""},
                    {Dialog::kError, "e", ""},
                    {Dialog::kConfirm, "c", "ok"},
                    {Dialog::kConfirm, "d", "cancel"}},
                   "[message] m\n[error] Error: e\n[confirm] c\n[answer] ok\n[confirm] d\n[answer] cancel\n"},
        AnswerCase{"empty_items_are_skipped_and_cancel_selects_nothing",
                   ",,cancel,,/tmp/x,",
                   {{Dialog::kSelect, "a", "(cancel)"}, {Dialog::kSelect, "b", "/tmp/x"}},
                   "[select folder] a\n[answer] cancel\n[select folder] b\n[answer] /tmp/x\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Some calls print nothing: the repeated label, a position set while the bar is hidden, the
// repeated position, the range change and showing the bar. The caption, status, new label, new
// position with the bar shown, and each tray change print one line each.
TEST(HeadlessUi, ProgressLinesOnlyWhenSomethingChanges) {
  FakeClock clock;
  std::ostringstream out;
  HeadlessUi ui(clock, out, "");
  ui.SetCaption("Tessary");
  ui.SetStatus("Downloading...");
  ui.SetProgressText("1 KB");
  ui.SetProgressText("1 KB");  // the same label again prints nothing
  ui.SetProgressPosition(10);  // the bar is hidden: nothing
  ui.SetProgressBarVisible(true);
  ui.SetProgressPosition(20);
  ui.SetProgressPosition(20);
  ui.SetProgressRange(0, 50);
  ui.HideToTray("Editing a.doc");
  ui.ShowFromTray();
  EXPECT_EQ(out.str(),
            "[caption] Tessary\n[status] Downloading...\n[progress] 1 KB\n[bar] 20\n[tray] Editing a.doc\n"
            "[tray] (removed)\n");
  EXPECT_EQ(ui.ProgressMaximum(), 50);
  EXPECT_TRUE(ui.ProgressBarVisible());
  // No done request was made, so none is waiting to be taken.
  EXPECT_FALSE(ui.TakeDoneRequest());
}

// Three ticks with 50 ms each account for the 150 ms of fake sleep checked below, so each tick is
// paired with one sleep.
TEST(HeadlessUi, RunTicksThroughTheClockUntilTheFirstQuit) {
  FakeClock clock;
  std::ostringstream out;
  HeadlessUi ui(clock, out, "");
  int ticks = 0;
  const int code = ui.Run(
      [&] {
        if (++ticks == 3) {
          ui.Quit(2);
          ui.Quit(0);  // a later end does not change the status
        }
      },
      std::chrono::milliseconds(50));
  // Run returns the code from the first Quit, 2.
  EXPECT_EQ(code, 2);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock.TotalSlept(), 150);
}

}  // namespace
}  // namespace tessary
