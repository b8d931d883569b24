// The multimedia timer counts milliseconds with the tick count.
#include <windows.h>

#include <mmsystem.h>

#include <gtest/gtest.h>

namespace {

TEST(MultimediaTimerTest, CountsMillisecondsLikeTheTickCount) {
  DWORD before = timeGetTime();
  Sleep(30);
  DWORD after = timeGetTime();
  EXPECT_GE(after - before, 29u);
  EXPECT_LT(after - before, 5000u);
  EXPECT_LE(static_cast<DWORD>(GetTickCount64()) - timeGetTime(), 5u);
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

}  // namespace
