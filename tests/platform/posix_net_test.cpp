#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/net.h"
#include "support/sandbox.h"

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

TEST(PosixNet, OnlyAMachineWithNoWayToSendAnEchoCannotSend) {
  // The ping program stands in when no ICMP socket opens. Whatever it exits with, it ran: a failure
  // is no reply. Only a program that cannot be started leaves no way to send.
  testing::TempDir dir;
  for (const auto& [exit_status, expected] :
       {std::pair{0, PingResult::kReply}, std::pair{1, PingResult::kNoReply},
        std::pair{2, PingResult::kNoReply}}) {
    const std::string program = dir / ("ping-" + std::to_string(exit_status));
    testing::WriteFileBytes(program, "#!/bin/sh\nexit " + std::to_string(exit_status) + "\n");
    ::chmod(program.c_str(), 0700);
    EXPECT_EQ(MakePosixNet(program, false)->Ping("127.0.0.1", 3, std::chrono::milliseconds(200)), expected)
        << exit_status;
  }
  EXPECT_EQ(MakePosixNet(dir / "no-ping", false)->Ping("127.0.0.1", 3, std::chrono::milliseconds(200)),
            PingResult::kCannotSend);
}

}  // namespace
}  // namespace tessary
