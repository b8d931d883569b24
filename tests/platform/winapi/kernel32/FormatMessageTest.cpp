// FormatMessageW with the system's texts: the text with its line end, its length without the
// terminator, and the errors of a code without a text and of a buffer too small.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

TEST(FormatMessageTest, SystemTextsOfTheCodesToolsMeet) {
  const struct {
    DWORD code;
    const wchar_t* text;
  } cases[] = {
      {ERROR_SUCCESS, L"The operation completed successfully.\r\n"},
      {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified.\r\n"},
      {ERROR_INVALID_DATA, L"The data is invalid.\r\n"},
      {ERROR_WRITE_FAULT, L"The system cannot write to the specified device.\r\n"},
      {ERROR_DISK_FULL, L"There is not enough space on the disk.\r\n"},
      {ERROR_BADDB, L"The configuration registry database is corrupt.\r\n"},
      {ERROR_FILE_CORRUPT, L"The file or directory is corrupted and unreadable.\r\n"},
  };
  for (const auto& c : cases) {
    WCHAR buffer[256];
    DWORD length = FormatMessageW(kSystem, nullptr, c.code, 0, buffer, 256, nullptr);
    EXPECT_EQ(std::wstring(buffer), c.text) << c.code;
    EXPECT_EQ(length, std::wstring(c.text).size()) << c.code;
  }
}

TEST(FormatMessageTest, ACodeWithoutATextAndABufferTooSmallFail) {
  WCHAR buffer[256] = L"kept";
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(kSystem, nullptr, 0x2FFFFFFF, 0, buffer, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  // "There is not enough space on the disk.\r\n" takes 40 characters and its terminator.
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(kSystem, nullptr, ERROR_DISK_FULL, 0, buffer, 40, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageW(kSystem, nullptr, ERROR_DISK_FULL, 0, buffer, 41, nullptr), 40u);
}

}  // namespace
