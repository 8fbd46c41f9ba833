/*
 * Checks that Delay waits through the fake clock in 10 ms steps and pumps the UI once per step: 35
 * ms becomes 40 ms and four pumps, and 0 waits nothing.
 */
#include "settings/services.h"

#include <gtest/gtest.h>

#include "core/agent.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

TEST(Delay, WaitsInTenMillisecondStepsThroughTheClockAndPumps) {
  testing::TestAgent t;
  Delay(*t.agent, 35);
  EXPECT_EQ(t.clock.TotalSlept(), 40);
  EXPECT_EQ(t.ui.pumps, 4);
  Delay(*t.agent, 0);
  EXPECT_EQ(t.clock.TotalSlept(), 40);
}

}  // namespace
}  // namespace tessary
