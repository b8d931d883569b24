// The layer's handle table. Windows may give a closed handle's value to a later object; the
// layer never does, so that a handle used after its close fails instead of reaching another
// object. Layer-only for that reason: under Wine the values come round again.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(HandleTableTest, HandlesMadeAfterClosedOnesAreNewAndTheClosedStayInvalid) {
  // More rounds than the table keeps nodes of closed handles for.
  std::vector<HANDLE> closed;
  for (int round = 0; round < 20; ++round) {
    HANDLE signalled = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE unsignalled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (HANDLE old : closed) {
      EXPECT_NE(old, signalled);
      EXPECT_NE(old, unsignalled);
      EXPECT_EQ(WaitForSingleObject(old, 0), WAIT_FAILED) << "round " << round;
    }
    EXPECT_EQ(WaitForSingleObject(signalled, 0), WAIT_OBJECT_0) << "round " << round;
    EXPECT_EQ(WaitForSingleObject(unsignalled, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "round " << round;
    EXPECT_TRUE(CloseHandle(unsignalled));
    EXPECT_TRUE(CloseHandle(signalled));
    closed.push_back(signalled);
    closed.push_back(unsignalled);
  }
}

}  // namespace
