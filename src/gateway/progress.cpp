/*
 * Keeps the progress window's transfer display: a running byte total shown in kilobytes with the
 * failure and SSL markers, and the bar. The state lives in `agent.gateway.progress` and is shared
 * by every function here. The HTTP event handlers pick a mode by `ProgressPhase`: phase 1 steps
 * along a curve, phase 2 places the bar by bytes against the total that SetExpectedTotal set, and
 * phase 3 adds 90 to the curve. ResetTransferProgress clears the counts between runs.
 */
#include "gateway/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/agent.h"

namespace tessary {
namespace {

constexpr int kBarMaximum = 100;
// What the bar expects when a transfer announces no size.
constexpr int64_t kUnknownTransferSize = 50000000;

// Halves go to the even neighbour, as the display's arithmetic always has.
double RoundHalfEven(double x) {
  // 2.5 gives 2*round(1.25) = 2 and 3.5 gives 2*round(1.75) = 4; every other value rounds
  // normally.
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return std::round(x);
}

TransferProgress& State(Agent& agent) {
  return agent.gateway.progress;
}

std::string Suffixes(Agent& agent) {
  std::string text;
  if (agent.session.FailureCount > 0) text += " (" + std::to_string(agent.session.FailureCount) + ")";
  if (agent.session.UseSsl) text += " (SSL)";
  return text;
}

std::string KilobyteText(Agent& agent) {
  // 1572864 bytes / 1024 is 1536.000, which FormatNumber then groups with the user's separators.
  return FormatNumber(static_cast<double>(State(agent).transferred_total) / 1024.0, 3, agent.number_format());
}

void BarTo100(Agent& agent) {
  // The range is set only when it differs, so the position already shown is not disturbed for
  // nothing.
  if (agent.ui().ProgressMaximum() != kBarMaximum) agent.ui().SetProgressRange(0, kBarMaximum);
}

void BarRange(Agent& agent) {
  agent.ui().SetProgressRange(0, kBarMaximum);
}

// Counting and the label always; the upload conversion and the bar only while the bar is connected.
void ByteProgress(Agent& agent, int64_t count, bool with_bar) {
  TransferProgress& p = State(agent);
  if (with_bar && p.block_length > 0) count = CalcUploadProgress(agent, count);
  // A count below the previous one belongs to a new transfer.
  p.transferred_total += count > p.last_work_count ? count - p.last_work_count : count;
  p.last_work_count = count;

  if (with_bar) {
    const int maximum = agent.ui().ProgressMaximum();
    if (p.expected_total > 0) {
      // With a maximum of 100 the padding is RoundHalfEven(8.33) = 8. A total of 500 against 1000
      // expected gives trunc(50.8) = 50. An expected total of -1 leaves the bar where it is.
      const double padding = RoundHalfEven(maximum / 6.0 / 2.0);
      double position = std::trunc((static_cast<double>(p.transferred_total) + padding) /
                                   static_cast<double>(p.expected_total) * 100.0);
      // The control itself never goes outside its range; a run can move more bytes than expected.
      position = std::clamp(position, 0.0, static_cast<double>(maximum));
      agent.ui().SetProgressPosition(static_cast<int>(position));
    } else if (p.expected_total == 0) {
      // Nothing was expected (an empty file): there is nothing left to wait for.
      agent.ui().SetProgressPosition(maximum);
    }
  }
  agent.ui().SetProgressText(KilobyteText(agent) + " KB " + Suffixes(agent));
  agent.ui().Pump();
}

}  // namespace

std::string FormatNumber(double value, int decimals, const NumberFormat& format) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  std::string sign;
  if (!text.empty() && text.front() == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // The whole part "1536" has 4 digits, so a separator goes before index 1: "1" + sep + "536".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += format.thousands;
    grouped += whole[i];
  }
  // With 0 decimals there is no fraction, so no decimal separator is added either.
  if (fraction.empty()) return sign + grouped;
  return sign + grouped + format.decimal + fraction;
}

void ShowTransferTotal(Agent& agent, int32_t count) {
  // A count of 0 only refreshes the label, for example with a new failure count.
  State(agent).transferred_total += count;
  agent.ui().SetProgressText(KilobyteText(agent) + " KB" + Suffixes(agent));
  agent.ui().Pump();
}

void ResetTransferProgress(Agent& agent) {
  agent.ui().SetProgressPosition(0);
  State(agent).transferred_total = 0;
  // Without this the first count of the next transfer would be taken as a continuation.
  State(agent).last_work_count = 0;
}

int64_t SetExpectedTotal(Agent& agent, int64_t bytes) {
  TransferProgress& p = State(agent);
  // 1000 bytes expect 1000 + 200 = 1200; 12 bytes expect 12 + RoundHalfEven(2.4) = 14.
  p.expected_total = bytes == -1 ? -1 : bytes + static_cast<int64_t>(RoundHalfEven(bytes / 5.0));
  return p.expected_total;
}

void PublishBlockLength(Agent& agent, int64_t length) {
  State(agent).block_length = length;
}

int ProgressCurve(int steps) {
  // Steps 0, 1 and 3 give 0, RoundHalfEven(2.5) = 2 and 5. From 57 steps, 9.5 and above round to
  // 10.
  return static_cast<int>(RoundHalfEven(10.0 - 30.0 / (steps + 3.0)));
}

void ProgressStep(Agent& agent, bool no_count) {
  BarTo100(agent);
  // With `no_count` the current step is shown again without advancing.
  if (!no_count) ++agent.session.ProgressSteps;
  agent.ui().SetProgressPosition(ProgressCurve(agent.session.ProgressSteps));
}

void ProgressVerify(Agent& agent, bool no_count) {
  BarTo100(agent);
  if (!no_count) ++agent.session.ProgressSteps;
  // Adding 90 keeps the final phase in the top tenth of the bar.
  agent.ui().SetProgressPosition(ProgressCurve(agent.session.ProgressSteps) + 90);
}

int64_t CalcUploadProgress(Agent& agent, int64_t count) {
  if (!agent.ui().ProgressBarVisible()) return count;
  const TransferProgress& p = State(agent);
  if (p.request_body_size == 0) {
    // Without a body size the bar cannot follow the upload; it stays hidden for the rest of the run.
    agent.ui().SetProgressBarVisible(false);
    agent.log.LogDebug("Error: EZeroDivide in CalcUploadProgress!");
    agent.log.LogDebugExtended("Error: EZeroDivide in CalcUploadProgress");
    return count;
  }
  // A block of 1000 bytes sent as a 1400-byte body: 700 body bytes count as 500.
  return static_cast<int64_t>(
      RoundHalfEven(static_cast<double>(p.block_length) / static_cast<double>(p.request_body_size) *
                    static_cast<double>(count)));
}

void IdHTTPWorkBegin(Agent& agent, Direction direction, int64_t maximum) {
  TransferProgress& p = State(agent);
  // Only the send direction records a body size; CalcUploadProgress divides by it.
  if (direction == Direction::kSend) p.request_body_size = maximum;
  switch (agent.session.ProgressPhase) {
    case 1:
      BarRange(agent);
      ProgressStep(agent, false);
      break;
    case 2:
      // The total is fixed only while unset (-1). An unannounced size (0) expects 50000000 +
      // 10000000 = 60000000.
      if (p.expected_total == -1) SetExpectedTotal(agent, maximum == 0 ? kUnknownTransferSize : maximum);
      BarRange(agent);
      break;
    case 3:
      BarRange(agent);
      ProgressVerify(agent, false);
      break;
    default:
      break;
  }
}

void IdHTTPWork(Agent& agent, Direction, int64_t count) {
  switch (agent.session.ProgressPhase) {
    case 1:
      ProgressStep(agent, false);
      break;
    case 2:
      ByteProgress(agent, count, true);
      break;
    case 3:
      ProgressVerify(agent, false);
      break;
    default:
      break;
  }
}

void IdHTTPWorkEnd(Agent&, Direction) {}

void IdHTTP1Work(Agent& agent, Direction, int64_t count) {
  // Counting and label only, as the bar is hidden.
  ByteProgress(agent, count, false);
}

}  // namespace tessary
