/*
 * Checks that CriticalSection lets its holder enter again and keeps other threads out. A fresh
 * thread probes it with TryEnter, so a held lock shows up as false instead of a block.
 */
#include <talk_base/CriticalSection.h>

#include <gtest/gtest.h>

#include <thread>

namespace talk_base {
namespace {

bool TryFromOtherThread(CriticalSection* cs) {
  bool entered = false;
  std::thread([&] {
    entered = cs->TryEnter();
    if (entered) cs->Leave();
  }).join();
  return entered;
}

TEST(CriticalSectionTest, HolderMayEnterAgainOthersWaitUntilItLeavesEveryLevel) {
  CriticalSection cs;
  {
    CritScope outer(&cs);
    {
      CritScope inner(&cs);  // recursive: the holder does not block itself
      EXPECT_FALSE(TryFromOtherThread(&cs));
    }
    EXPECT_FALSE(TryFromOtherThread(&cs));
  }
  EXPECT_TRUE(TryFromOtherThread(&cs));
}

TEST(CriticalSectionTest, SerialisesThreads) {
  CriticalSection cs;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      CritScope lock(&cs);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Two threads each add 10000 under the lock; an increment lost to a race would leave the count
  // short of 20000.
  EXPECT_EQ(20000, counter);
}

}  // namespace
}  // namespace talk_base
