/*
 * Checks Event built as (manual reset, initially signalled). A manual event satisfies every wait
 * until Reset. An automatic one lets one wait through per signal. A Set from another thread frees
 * waiters that are blocked.
 */
#include <talk_base/Event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace talk_base {
namespace {

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
  Event event(true, false);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(-1));
  event.Reset();
  EXPECT_FALSE(event.Wait(10));
}

TEST(EventTest, AutoResetSatisfiesOneWaitPerSet) {
  Event event(false, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  // The two Sets do not add up, because the event is only signalled or not; of the next two waits,
  // just one succeeds.
  event.Set();
  EXPECT_TRUE(event.Wait(10));
  EXPECT_FALSE(event.Wait(10));
}

TEST(EventTest, SetFromAnotherThreadReleasesWaiters) {
  Event manual(true, false), automatic(false, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (manual.Wait(-1)) ++released;
    });
  }
  std::thread auto_waiter([&] {
    if (automatic.Wait(-1)) ++released;
  });
  manual.Set();
  automatic.Set();
  for (std::thread& waiter : waiters) waiter.join();
  auto_waiter.join();
  EXPECT_EQ(4, released);
}

}  // namespace
}  // namespace talk_base
