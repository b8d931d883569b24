// Subkey paths as Windows reads them: trailing backslashes, and the classes root itself.
#include <windows.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RegistryPathTest : public api_test::ApiTest {
 protected:
  // TearDown deletes only root_, and that is enough because every spelling below names that one
  // key. Its result is ignored, so the classes-root test, which creates nothing, still tears down
  // without a failure.
  void TearDown() override { RegDeleteKeyW(HKEY_CURRENT_USER, root_.c_str()); }
  // The process id in the name keeps test processes that run at the same time from sharing one
  // key.
  std::wstring root_ = L"Software\\HalvetorApiTest" + std::to_wstring(GetCurrentProcessId());
};

TEST_F(RegistryPathTest, TrailingBackslashesNameTheSameKey) {
  HKEY created = nullptr;
  DWORD disposition = 0;
  // Even with two trailing backslashes the call must create a new key at root_ itself, and the
  // value written through it must then be readable under each spelling below.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\\\").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &created, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  DWORD value = 7;
  ASSERT_EQ(RegSetValueExW(created, L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(created);
  // Tails of zero, one and three backslashes must each open the key that holds the 7 stored above.
  for (const wchar_t* tail : {L"", L"\\", L"\\\\\\"}) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (root_ + tail).c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS)
        << tail;
    DWORD read = 0, size = sizeof read;
    EXPECT_EQ(RegQueryValueExW(opened, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(read, 7u);
    RegCloseKey(opened);
  }
  // Creating again with one trailing backslash must report REG_OPENED_EXISTING_KEY. This shows the
  // name matched the first key and did not make a second one.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &created, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(created);
}

TEST_F(RegistryPathTest, TheClassesRootWithoutSubkeyIsThePredefinedHandle) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"", 0, KEY_READ, &opened), ERROR_SUCCESS);
  // An empty subkey hands back the predefined handle itself rather than a new handle, and closing
  // it still returns ERROR_SUCCESS.
  EXPECT_EQ(opened, HKEY_CLASSES_ROOT);
  EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
}

}  // namespace
