// Text values whose byte count leaves out the terminator, as Windows stores them.
#include <windows.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RegistryTextTest : public api_test::ApiTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                              nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    RegDeleteKeyW(HKEY_CURRENT_USER, root_.c_str());
  }
  std::wstring root_ = L"Software\\HalvetorTextTest" + std::to_wstring(GetCurrentProcessId());
  HKEY key_ = nullptr;
};

TEST_F(RegistryTextTest, AZeroAfterTheCountedTextIsStoredAsItsTerminator) {
  struct Case {
    DWORD type;
    std::wstring buffer;  // what the caller's buffer holds, beyond the count too
    DWORD given;          // characters counted
    DWORD stored;         // characters read back
  };
  const Case cases[] = {
      {REG_SZ, std::wstring(L"abcdefghijklmno") + L'\0', 15, 16},
      {REG_SZ, L"abcX", 3, 3},  // no zero after the count: stored as given
      {REG_SZ, std::wstring(L"abc\0\0", 5), 4, 4},
      {REG_SZ, std::wstring(L"a\0", 2), 1, 2},
      {REG_SZ, std::wstring(L"\0", 1), 0, 0},
      {REG_EXPAND_SZ, std::wstring(L"%x%\0", 4), 3, 4},
      // One unit, not two: the zero after "a\0b" ends the last string, the list stays open.
      {REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5), 3, 4},
      {REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5), 4, 4},
      {REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5), 5, 5},
      {REG_BINARY, std::wstring(L"ab\0", 3), 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.given << " of \"" << c.buffer.c_str() << "\"");
    ASSERT_EQ(RegSetValueExW(key_, L"v", 0, c.type, reinterpret_cast<const BYTE*>(c.buffer.data()),
                             c.given * sizeof(WCHAR)),
              ERROR_SUCCESS);
    wchar_t read[32] = {};
    DWORD type = 0, size = sizeof read;
    ASSERT_EQ(RegQueryValueExW(key_, L"v", nullptr, &type, reinterpret_cast<BYTE*>(read), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.stored * sizeof(WCHAR));
    EXPECT_EQ(std::wstring(read, c.stored), c.buffer.substr(0, c.stored));
  }
}

}  // namespace
