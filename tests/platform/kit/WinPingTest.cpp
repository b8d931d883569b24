/*
 * Checks that a valid WinPing gets an answer from loopback for a 1472-byte echo, and refuses a
 * 65508 size and a zero fourth argument.
 */
#include <talk_base/WinPing.h>

#include <gtest/gtest.h>

namespace talk_base {
namespace {

const uint32_t kLoopback = 0x7F000001;

TEST(WinPingTest, LoopbackAnswersAnEchoThatFitsAndRefusesBadParameters) {
  WinPing ping;
  ASSERT_TRUE(ping.IsValid());
  EXPECT_EQ(WinPing::PING_SUCCESS, ping.Ping(kLoopback, 1472, 1000, 1, false));
  EXPECT_EQ(WinPing::PING_INVALID_PARAMS, ping.Ping(kLoopback, 65508, 1000, 1, false));
  EXPECT_EQ(WinPing::PING_INVALID_PARAMS, ping.Ping(kLoopback, 32, 1000, 0, false));
}

}  // namespace
}  // namespace talk_base
