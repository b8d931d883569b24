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
  // Read between two tick counts; the tick count may step by a timer interrupt (16 ms).
  DWORD first = static_cast<DWORD>(GetTickCount64());
  DWORD now = timeGetTime();
  DWORD last = static_cast<DWORD>(GetTickCount64());
  EXPECT_LE(static_cast<LONG>(first - now), 16);
  EXPECT_LE(static_cast<LONG>(now - last), 16);
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

}  // namespace
