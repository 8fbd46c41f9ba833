#pragma once
// Time as the agent sees it. Every wait in the core goes through this port so that tests can run
// retry paths without sleeping, and the real binary can be sped up with TESSARY_TIME_SCALE.
#include <chrono>
#include <memory>

namespace tessary {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic counter, in the same (scaled) time as the sleeps; only differences mean
  // anything (profile log, the minimum time an application is given).
  virtual double CounterSeconds() = 0;
  // The user's local wall-clock time, for log time stamps.
  virtual LocalTime LocalNow() = 0;
  // Blocks for the given time (scaled by the adapter).
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock. `scale` multiplies every sleep (1 = real time).
std::unique_ptr<Clock> MakeSystemClock(double scale);

class Env;
// The real clock with the diagnostic factor TESSARY_TIME_SCALE of `env` (1 when unset, not a number
// or negative).
std::unique_ptr<Clock> MakeSystemClock(const Env& env);

}  // namespace tessary
