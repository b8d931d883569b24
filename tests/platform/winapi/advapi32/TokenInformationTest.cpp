// What a token tells of itself: whether it is elevated, from the machine's elevation model.
#include <windows.h>

#include <machine/Elevation.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "TempMachine.h"

namespace {

class TokenInformationTest : public test_support::MachineTest {
 protected:
  // Each case sets or clears the variable, so TearDown clears it and later tests start with it
  // unset.
  void TearDown() override { ::unsetenv(machine::kElevatedVariable); }

  // A failed open is recorded by EXPECT_TRUE instead of aborting, and the calls that follow then
  // see whatever handle value is left.
  static HANDLE OwnToken(DWORD access) {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
    return token;
  }
};

TEST_F(TokenInformationTest, TheProcessTokenIsElevatedAsTheProcessWasStarted) {
  struct Case {
    const char* elevated;  // HALVETOR_ELEVATED, nullptr for unset
    DWORD expected;
  } cases[] = {{nullptr, 1}, {"1", 1}, {"0", 0}};
  for (const Case& c : cases) {
    if (c.elevated) {
      ::setenv(machine::kElevatedVariable, c.elevated, 1);
    } else {
      ::unsetenv(machine::kElevatedVariable);
    }
    HANDLE token = OwnToken(TOKEN_QUERY);
    // Seeded with 7 so that a call which writes nothing can pass neither as 0 nor as 1.
    TOKEN_ELEVATION elevation = {7};
    DWORD returned = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &returned));
    EXPECT_EQ(returned, sizeof(TOKEN_ELEVATION));
    EXPECT_EQ(elevation.TokenIsElevated, c.expected) << (c.elevated ? c.elevated : "unset");
    CloseHandle(token);
  }
}

TEST_F(TokenInformationTest, ShortBuffersMissingRightsAndBadHandlesAreRefused) {
  HANDLE token = OwnToken(TOKEN_QUERY);
  BYTE small[2] = {};
  DWORD returned = 0;
  // Two bytes are fewer than TOKEN_ELEVATION needs, so the call fails but still reports the size
  // it needs in returned.
  EXPECT_FALSE(GetTokenInformation(token, TokenElevation, small, sizeof small, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(returned, sizeof(TOKEN_ELEVATION));
  returned = 0;
  // A null buffer with zero length is the plain size query and gets the same answer.
  EXPECT_FALSE(GetTokenInformation(token, TokenElevation, nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(returned, sizeof(TOKEN_ELEVATION));
  CloseHandle(token);

  // This token lacks TOKEN_QUERY, so the same query is refused with access denied.
  token = OwnToken(TOKEN_DUPLICATE);
  TOKEN_ELEVATION elevation = {};
  EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(token);

  // A made-up handle value is refused as an invalid handle, not as an access or buffer error.
  EXPECT_FALSE(GetTokenInformation(reinterpret_cast<HANDLE>(0x4321), TokenElevation, &elevation, sizeof elevation,
                                   &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
