#include "platform/clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/env.h"

namespace tessary {
namespace {

constexpr double kSmallestScale = 1e-6;

class SystemClock : public Clock {
 public:
  explicit SystemClock(double scale) : scale_(scale < 0 ? 0 : scale) {}

  // Runs as fast as the sleeps are shortened, so that a wait measured against the counter (the
  // minimum application time) takes the same scaled time as one made of sleeps.
  double CounterSeconds() override {
    const double real =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return real / std::max(scale_, kSmallestScale);
  }

  LocalTime LocalNow() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    return {tm.tm_year + 1900,
            tm.tm_mon + 1,
            tm.tm_mday,
            tm.tm_hour,
            tm.tm_min,
            tm.tm_sec,
            static_cast<int>(now.tv_nsec / 1'000'000)};
  }

  void Sleep(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(duration.count() * scale_));
  }

 private:
  double scale_;
};

}  // namespace

std::unique_ptr<Clock> MakeSystemClock(double scale) {
  return std::make_unique<SystemClock>(scale);
}

std::unique_ptr<Clock> MakeSystemClock(const Env& env) {
  const std::string text = env.Get("TESSARY_TIME_SCALE").value_or("1");
  char* end = nullptr;
  const double scale = std::strtod(text.c_str(), &end);
  return MakeSystemClock(end == text.c_str() || scale < 0 ? 1.0 : scale);
}

}  // namespace tessary
