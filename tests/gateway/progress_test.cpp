/*
 * Tests the transfer progress display: the step curve, bar positions in step, byte and final
 * modes, byte counting across work events, labels with failure and SSL markers, and scaling of
 * upload counts to the raw block. Each test builds a Display, which wraps a TestAgent with a debug
 * log on and reads back what the fake UI recorded.
 */
#include "gateway/progress.h"

#include <gtest/gtest.h>

#include "core/agent.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::ReadLines;
using testing::TestAgent;

// TestAgent writes numbers the Dutch way: "." between thousands, "," before decimals.
struct Display {
  // The debug log is read back by the upload test to check the zero-divide line.
  Display() { t.SetUser("Debuglog", t.dir / "debug.log"); }
  Agent& agent() { return *t.agent; }
  TransferProgress& state() { return agent().gateway.progress; }
  // Returns -1 when the bar was never moved, so a test can tell "never placed" from position 0.
  int position() { return t.ui.positions.empty() ? -1 : t.ui.positions.back(); }
  TestAgent t;
};

TEST(TransferProgress, CurveStartsAtZeroAndApproachesTen) {
  struct Case {
    int steps, position;
  } cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 5}, {7, 7}, {27, 9}, {56, 9}, {57, 10}, {1000, 10}};
  for (const Case& c : cases) EXPECT_EQ(ProgressCurve(c.steps), c.position) << c.steps;

  Display d;
  d.t.ui.bar_maximum = 50;
  d.agent().session.ProgressSteps = 1;
  ProgressStep(d.agent(), false);
  // The step sets the maximum to 100 whatever it was, raises the count from 1 to 2 and places the
  // bar at ProgressCurve(2) = 4.
  EXPECT_EQ(d.t.ui.bar_maximum, 100);
  EXPECT_EQ(d.position(), 4);
  ProgressVerify(d.agent(), true);  // no step taken
  EXPECT_EQ(d.agent().session.ProgressSteps, 2);
  EXPECT_EQ(d.position(), 94);
}

TEST(TransferProgress, LabelsUseTheRegionalFormatAndTheMarkers) {
  Display d;
  d.agent().session.UseSsl = true;
  d.agent().session.FailureCount = 2;
  d.agent().session.ProgressPhase = 2;
  SetExpectedTotal(d.agent(), 10000000);
  IdHTTPWork(d.agent(), Direction::kReceive, 1572864);
  // 1572864 / 1024 = 1536 KB, written "1.536,000"; the work label has two spaces before the
  // markers, ShowTransferTotal one.
  EXPECT_EQ(d.t.ui.progress_texts.back(), "1.536,000 KB  (2) (SSL)");
  ShowTransferTotal(d.agent(), 0);
  EXPECT_EQ(d.t.ui.progress_texts.back(), "1.536,000 KB (2) (SSL)");

  d.agent().session.UseSsl = false;
  d.agent().session.FailureCount = 0;
  // The argument is added to the shown bytes: 1572865 / 1024 = 1536.00098, rounded to "1.536,001".
  ShowTransferTotal(d.agent(), 1);
  EXPECT_EQ(d.t.ui.progress_texts.back(), "1.536,001 KB");
  EXPECT_GT(d.t.ui.pumps, 0);

  // The separator pair is {decimal, thousands}; 999.9996 rounds up and carries into the thousands
  // group.
  EXPECT_EQ(FormatNumber(1234567.0625, 3, {'.', ','}), "1,234,567.062");
  EXPECT_EQ(FormatNumber(999.9996, 3, {',', '.'}), "1.000,000");
  EXPECT_EQ(FormatNumber(0, 3, {',', ' '}), "0,000");
}

TEST(TransferProgress, BytesAccumulateAcrossTransfersAndMoveTheBar) {
  Display d;
  d.agent().session.ProgressPhase = 2;
  // A fifth is added to the expected total: 1000 gives 1200, 12 gives 14.4, cut to 14; a negative
  // total stays as it is.
  EXPECT_EQ(SetExpectedTotal(d.agent(), 1000), 1200);
  IdHTTPWork(d.agent(), Direction::kReceive, 400);
  IdHTTPWork(d.agent(), Direction::kReceive, 600);
  // Counts are cumulative within one transfer: 400 then 600 add 400 and 200.
  EXPECT_EQ(d.state().transferred_total, 600);
  // (600 + 8) / 1200 * 100 = 50.67, cut to 50.
  EXPECT_EQ(d.position(), 50);
  // A smaller count starts a new transfer: its whole count is added.
  IdHTTPWork(d.agent(), Direction::kReceive, 100);
  EXPECT_EQ(d.state().transferred_total, 700);
  // More than expected: the bar stays at its end.
  IdHTTPWork(d.agent(), Direction::kReceive, 5000);
  EXPECT_EQ(d.position(), 100);

  ResetTransferProgress(d.agent());
  EXPECT_EQ(d.position(), 0);
  EXPECT_EQ(d.state().transferred_total, 0);
  EXPECT_EQ(d.state().last_work_count, 0);
  EXPECT_EQ(SetExpectedTotal(d.agent(), -1), -1);
  EXPECT_EQ(SetExpectedTotal(d.agent(), 12), 14);
}

TEST(TransferProgress, BeginEventsByMode) {
  // Step mode: a begin and ten progress events take eleven steps.
  Display steps;
  // Phase 1 counts one step per event and no bytes.
  steps.agent().session.ProgressPhase = 1;
  IdHTTPWorkBegin(steps.agent(), Direction::kReceive, 0);
  for (int i = 1; i <= 10; ++i) IdHTTPWork(steps.agent(), Direction::kReceive, i * 100);
  EXPECT_EQ(steps.agent().session.ProgressSteps, 11);
  EXPECT_EQ(steps.position(), ProgressCurve(11));
  EXPECT_EQ(steps.state().transferred_total, 0);

  // Byte mode: an unknown size expects 60,000,000 bytes; a known total stays.
  Display bytes;
  bytes.agent().session.ProgressPhase = 2;
  IdHTTPWorkBegin(bytes.agent(), Direction::kSend, 0);
  EXPECT_EQ(bytes.state().expected_total, 60000000);
  // A later begin with a size does not replace a total already expected.
  IdHTTPWorkBegin(bytes.agent(), Direction::kReceive, 10);
  EXPECT_EQ(bytes.state().expected_total, 60000000);
  Display sized;
  sized.agent().session.ProgressPhase = 2;
  IdHTTPWorkBegin(sized.agent(), Direction::kSend, 500);
  // A known send size is kept as the request body size and expected with a fifth added: 500 gives
  // 600.
  EXPECT_EQ(sized.state().expected_total, 600);
  EXPECT_EQ(sized.state().request_body_size, 500);

  // Final mode moves from 90 on; mode 0 changes nothing.
  Display last;
  last.agent().session.ProgressPhase = 3;
  IdHTTPWorkBegin(last.agent(), Direction::kReceive, 0);
  EXPECT_EQ(last.position(), 92);
  last.agent().session.ProgressPhase = 0;
  IdHTTPWorkBegin(last.agent(), Direction::kSend, 77);
  IdHTTPWork(last.agent(), Direction::kSend, 77);
  // The single recorded position is the 92 from phase 3; phase 0 neither moves the bar nor counts
  // bytes.
  EXPECT_EQ(last.t.ui.positions.size(), 1u);
  EXPECT_EQ(last.state().transferred_total, 0);
}

TEST(TransferProgress, NothingExpectedFillsTheBarWithoutDisturbingTheTransfer) {
  Display d;
  d.agent().session.ProgressPhase = 2;
  // With nothing expected, the bar goes straight to 100 while bytes are still counted.
  SetExpectedTotal(d.agent(), 0);
  IdHTTPWorkBegin(d.agent(), Direction::kSend, 0);
  IdHTTPWork(d.agent(), Direction::kSend, 300);
  EXPECT_EQ(d.position(), 100);
  EXPECT_EQ(d.state().transferred_total, 300);
  // 300 / 1024 = 0.29297, shown as "0,293"; the trailing space remains because there are no
  // markers.
  EXPECT_EQ(d.t.ui.progress_texts.back(), "0,293 KB ");
}

TEST(TransferProgress, UploadCountsAreScaledToTheRawBlock) {
  Display d;
  d.t.ui.bar_visible = true;
  d.agent().session.ProgressPhase = 2;
  PublishBlockLength(d.agent(), 1000);
  SetExpectedTotal(d.agent(), 1000);
  IdHTTPWorkBegin(d.agent(), Direction::kSend, 4000);  // base64 of deflated data, say
  IdHTTPWork(d.agent(), Direction::kSend, 2000);
  // The send count is scaled by block length over body size: 2000 * 1000 / 4000 = 500.
  EXPECT_EQ(d.state().transferred_total, 500);
  EXPECT_EQ(CalcUploadProgress(d.agent(), 3), 1);  // 0.75 rounds to 1

  // A zero body size hides the bar for good; the count passes unchanged.
  d.state().request_body_size = 0;
  EXPECT_EQ(CalcUploadProgress(d.agent(), 123), 123);
  EXPECT_FALSE(d.t.ui.bar_visible);
  auto log = ReadLines(d.t.dir / "debug.log");
  ASSERT_EQ(log.size(), 1u);
  // The first 22 characters are the log time stamp.
  EXPECT_EQ(log[0].substr(22), "Debug: Error: EZeroDivide in CalcUploadProgress!");
  // With the bar hidden, nothing is scaled.
  d.state().request_body_size = 4000;
  EXPECT_EQ(CalcUploadProgress(d.agent(), 2000), 2000);
  // The hidden bar's handler counts without scaling and never moves the bar.
  const size_t moves = d.t.ui.positions.size();
  // With last_work_count at 2000, this handler still leaves the total at 4000 unscaled.
  IdHTTP1Work(d.agent(), Direction::kSend, 4000);
  EXPECT_EQ(d.state().transferred_total, 4000);
  EXPECT_EQ(d.t.ui.positions.size(), moves);
}

}  // namespace
}  // namespace tessary
