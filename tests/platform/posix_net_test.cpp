#include <gtest/gtest.h>

#include <algorithm>

#include "platform/net.h"

namespace tessary {
namespace {

TEST(PosixNet, LoopbackResolvesAndAnswersTheEcho) {
  auto net = MakePosixNet();
  auto addresses = net->ResolveIPv4("localhost");
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
  EXPECT_EQ(net->Ping("127.0.0.1", 3, std::chrono::milliseconds(200)), PingResult::kReply);
}

TEST(PosixNet, BadNamesAndAddressesFailQuietly) {
  auto net = MakePosixNet();
  EXPECT_TRUE(net->ResolveIPv4("").empty());
  EXPECT_TRUE(net->ResolveIPv4("no-such-host.invalid").empty());
  EXPECT_EQ(net->Ping("not-an-address", 3, std::chrono::milliseconds(200)), PingResult::kNoReply);
}

}  // namespace
}  // namespace tessary
