// Sessions as the terminal services list them.
#include <windows.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include "TempMachine.h"

namespace {

class SessionApiTest : public test_support::MachineTest {
 protected:
  // Lists the sessions through version 1 of the enumeration (reserved 0). Each station name is
  // copied by narrowing every wide character to char, and the API's array is freed with
  // WTSFreeMemory afterwards.
  std::vector<machine::Session> Listed() {
    PWTS_SESSION_INFOW sessions = nullptr;
    DWORD count = 0;
    EXPECT_TRUE(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count));
    std::vector<machine::Session> result;
    for (DWORD i = 0; i < count; ++i) {
      machine::Session s;
      s.id = sessions[i].SessionId;
      s.state = sessions[i].State;
      for (const wchar_t* c = sessions[i].pWinStationName; *c; ++c) s.windowStation += static_cast<char>(*c);
      result.push_back(s);
    }
    WTSFreeMemory(sessions);
    return result;
  }
};

TEST_F(SessionApiTest, AFreshMachineHasTheServicesAndAnActiveConsoleSession) {
  auto sessions = Listed();
  // A fresh machine lists exactly two sessions: 0, "Services", disconnected; and the active
  // "Console", which is also the active console session 1.
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].id, 0u);
  EXPECT_EQ(sessions[0].windowStation, "Services");
  EXPECT_EQ(sessions[0].state, static_cast<uint32_t>(WTSDisconnected));
  EXPECT_EQ(sessions[1].windowStation, "Console");
  EXPECT_EQ(sessions[1].state, static_cast<uint32_t>(WTSActive));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1u);
}

TEST_F(SessionApiTest, LogonAndLogoffChangeTheList) {
  // The logon of session 3 appends it last as active.
  machine_->Logon(3, "Carol");
  auto sessions = Listed();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[2].id, 3u);
  EXPECT_EQ(sessions[2].state, static_cast<uint32_t>(WTSActive));
  LPWSTR user = nullptr;
  DWORD bytes = 0;
  ASSERT_TRUE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, 3, WTSUserName, &user, &bytes));
  EXPECT_STREQ(user, L"Carol");
  // The byte count covers "Carol" and its terminator: 6 WCHARs.
  EXPECT_EQ(bytes, 6 * sizeof(WCHAR));
  WTSFreeMemory(user);
  machine_->Logoff(3);
  EXPECT_EQ(Listed().size(), 2u);
  // The console session outlives its user's logoff, without a user.
  machine_->Logoff(1);
  sessions = Listed();
  EXPECT_EQ(sessions[1].state, static_cast<uint32_t>(WTSConnected));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1u);
  // Once only session 0 is left, there is no console session, and the id reads as 0xFFFFFFFF.
  machine_->SetSessions({sessions[0]});
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);
}

TEST_F(SessionApiTest, EnumerationArguments) {
  PWTS_SESSION_INFOW sessions = nullptr;
  DWORD count = 0;
  // Version 2 fails with ERROR_INVALID_PARAMETER, and a non-zero reserved value fails too.
  EXPECT_FALSE(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 2, &sessions, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 1, 1, &sessions, &count));
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  // Querying session 9, which does not exist, fails. Freeing null must simply return.
  EXPECT_FALSE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, 9, WTSUserName, &buffer, &bytes));
  WTSFreeMemory(nullptr);
}

}  // namespace
