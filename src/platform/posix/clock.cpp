#include <ctime>
#include <thread>

#include "platform/clock.h"

namespace tessary {
namespace {

class SystemClock : public Clock {
 public:
  explicit SystemClock(double scale) : scale_(scale < 0 ? 0 : scale) {}

  double CounterSeconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  LocalTime LocalNow() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }

  void Sleep(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(duration.count() * scale_));
  }

 private:
  double scale_;
};

}  // namespace

std::unique_ptr<Clock> MakeSystemClock(double scale) { return std::make_unique<SystemClock>(scale); }

}  // namespace tessary
