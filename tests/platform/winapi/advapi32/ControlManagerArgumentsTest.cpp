// The control manager checks a call's arguments in Windows' order: the handle, the
// addresses, the rights, the name, then the rest.
#include <windows.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Set as the last error before each call, so a GetLastError still equal to it shows that the call
// failed without setting an error of its own.
constexpr DWORD kSentinel = 0xdead;

// Each case makes one call that must fail and reads the error it left. The connect-only and
// full-access manager handles let a case choose whether the rights check passes, so the check
// after it can be reached.
class ControlManagerArgumentsTest : public api_test::ApiTest {
 protected:
  void SetUp() override {
    // Only SC_MANAGER_CONNECT: a create through it passes the address checks and then fails on
    // rights.
    connect_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(connect_, nullptr) << GetLastError();
    all_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(all_, nullptr) << GetLastError();
  }
  // service_ is set only by the status test. DeleteService comes before the close because a closed
  // handle can no longer delete.
  void TearDown() override {
    if (service_) {
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    CloseServiceHandle(all_);
    CloseServiceHandle(connect_);
  }
  // Returns the error of a create that must fail. If it succeeds after all, the EXPECT records the
  // failure and the service is removed, so later cases and tests find no leftover of that name.
  DWORD CreateError(SC_HANDLE manager, const wchar_t* name, DWORD type, const wchar_t* path) {
    SetLastError(kSentinel);
    SC_HANDLE made = CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS, type, SERVICE_DEMAND_START,
                                    SERVICE_ERROR_NORMAL, path, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(made, nullptr);
    DWORD error = GetLastError();
    if (made) {
      DeleteService(made);
      CloseServiceHandle(made);
    }
    return error;
  }

  SC_HANDLE connect_ = nullptr;
  SC_HANDLE all_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

TEST_F(ControlManagerArgumentsTest, CreateServiceChecksAddressesBeforeRightsAndTheNameBeforeTheType) {
  const wchar_t* path = L"C:\\none.exe";
  // A null name through the connect-only handle gives the address error, not access denied:
  // addresses are checked before rights.
  EXPECT_EQ(CreateError(connect_, nullptr, SERVICE_WIN32_OWN_PROCESS, path), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(CreateError(connect_, L"HalvetorArgs", SERVICE_WIN32_OWN_PROCESS, nullptr),
            static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  // With both addresses good, the connect-only handle now fails on rights.
  EXPECT_EQ(CreateError(connect_, L"HalvetorArgs", SERVICE_WIN32_OWN_PROCESS, path),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // 0x12345 is a type that the next case shows is refused. An empty name with that type fails on
  // the name, so the name comes before the type.
  EXPECT_EQ(CreateError(all_, L"", 0x12345, path), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(CreateError(all_, L"HalvetorArgs", 0x12345, path), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ControlManagerArgumentsTest, StatusQueriesCheckTheirArgumentsFirst) {
  // The process id in the name keeps concurrent test processes from sharing one service.
  std::wstring name = L"HalvetorArgs" + std::to_wstring(GetCurrentProcessId());
  service_ = CreateServiceW(all_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                            SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, L"C:\\none.exe", nullptr, nullptr,
                            nullptr, nullptr, nullptr);
  ASSERT_NE(service_, nullptr) << GetLastError();
  // SERVICE_START without SERVICE_QUERY_STATUS, so a status query through this handle can fail
  // only on rights once its address is good.
  SC_HANDLE start_only = OpenServiceW(all_, name.c_str(), SERVICE_START);
  ASSERT_NE(start_only, nullptr) << GetLastError();
  SetLastError(kSentinel);
  EXPECT_FALSE(QueryServiceStatus(start_only, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS)) << "the address before the right";
  SERVICE_STATUS status;
  SetLastError(kSentinel);
  EXPECT_FALSE(QueryServiceStatus(start_only, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(start_only);

  BYTE buffer[64];
  DWORD needed = 0;
  SetLastError(kSentinel);
  // 7 is no SC_STATUS_TYPE. The handle is null and the buffer is short as well, so the level is
  // checked before both.
  EXPECT_FALSE(QueryServiceStatusEx(nullptr, static_cast<SC_STATUS_TYPE>(7), buffer, 10, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL)) << "the level first";
  SetLastError(kSentinel);
  EXPECT_FALSE(QueryServiceStatusEx(nullptr, SC_STATUS_PROCESS_INFO, buffer, 10, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << "the size before the handle";
  // SERVICE_STATUS_PROCESS is nine 32-bit fields: 9 × 4 = 36 bytes, reported even though the
  // handle is null.
  EXPECT_EQ(needed, static_cast<DWORD>(sizeof(SERVICE_STATUS_PROCESS)));
  EXPECT_EQ(needed, 36u);
  SetLastError(kSentinel);
  EXPECT_FALSE(QueryServiceStatusEx(nullptr, SC_STATUS_PROCESS_INFO, buffer, sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(kSentinel);
  // With a real handle the same call succeeds, so each failure above came from its arguments
  // alone.
  EXPECT_TRUE(QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, buffer, sizeof buffer, &needed));
}

}  // namespace
