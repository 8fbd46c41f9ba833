#pragma once
// The transfer display of the progress window: the running kilobyte count with the failure and TLS
// markers in the small label, and the bar that the operations drive in step, byte or final mode
// (`ProgressPhase` 1, 2, 3; 0 leaves everything as it is).
#include <cstdint>
#include <string>

#include "http/http_client.h"

namespace tessary {

class Agent;
struct NumberFormat;

// Adds `count` to the total and refreshes the label ("<kilobytes> KB" + markers).
void ShowTransferTotal(Agent& agent, int32_t count);
void ResetTransferProgress(Agent& agent);
// Expects 120 % of `bytes` (the replies carry more than the raw data); -1 unsets. The new value.
int64_t SetExpectedTotal(Agent& agent, int64_t bytes);
// The raw length of the block an upload is about to send.
void PublishBlockLength(Agent& agent, int64_t length);

void ProgressStep(Agent& agent, bool no_count);
void ProgressVerify(Agent& agent, bool no_count);
// The bar's curve: 0 for no step, approaching 10 without passing it.
int ProgressCurve(int steps);

// Bytes of an encoded upload request turned into bytes of the raw block.
int64_t CalcUploadProgress(Agent& agent, int64_t count);

// The progress window's handlers of the HTTP client's transfer events. The first three are connected
// while the bar is visible, the last one alone while it is hidden.
void IdHTTPWorkBegin(Agent& agent, Direction direction, int64_t maximum);
void IdHTTPWork(Agent& agent, Direction direction, int64_t count);
void IdHTTPWorkEnd(Agent& agent, Direction direction);
void IdHTTP1Work(Agent& agent, Direction direction, int64_t count);

// `value` with the user's thousands separators and `decimals` decimals ("%.3N": 1.536,000).
std::string FormatNumber(double value, int decimals, const NumberFormat& format);

}  // namespace tessary
