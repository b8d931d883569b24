// Files and directories through Windows paths: dispositions and their last errors, share
// modes, pointers and sizes, and the mapping of drives and letter case.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempMachine.h"

namespace {

class FileApiTest : public test_support::MachineTest {
 protected:
  std::string Contents(const std::string& linuxPath) {
    std::ifstream in(linuxPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  void Write(HANDLE file, const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ASSERT_EQ(written, text.size());
  }
};

TEST_F(FileApiTest, DriveCIsTheMachinesDriveC) {
  HANDLE file = Open(L"c:\\HelperService.log", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0u);
  Write(file, "line\n");
  CloseHandle(file);
  EXPECT_EQ(Contents(machine_.DriveC() + "/HelperService.log"), "line\n");
  // Another spelling of the existing name opens the same file.
  file = Open(L"C:\\HELPERSERVICE.LOG", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[16];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "line\n");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u);  // end of file is success with no bytes
  CloseHandle(file);
}

TEST_F(FileApiTest, DispositionsAndTheirLastErrors) {
  const wchar_t* path = L"C:\\file.txt";
  struct Step {
    DWORD disposition;
    bool opens;
    DWORD error;
  } steps[] = {
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {CREATE_NEW, true, 0},
      {CREATE_NEW, false, ERROR_FILE_EXISTS},
      {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {OPEN_EXISTING, true, 0},
      {TRUNCATE_EXISTING, true, 0},
  };
  for (const Step& step : steps) {
    SetLastError(12345);
    HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, step.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, step.opens) << step.disposition;
    if (step.opens || step.error) {
      EXPECT_EQ(GetLastError(), step.error) << step.disposition;
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  EXPECT_EQ(Open(L"C:\\no\\such\\dir\\f", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(L"Q:\\f", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(path, GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Open(L"C:\\Windows", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FileApiTest, CreateAlwaysEmptiesOnlyWhenTheShareCheckPasses) {
  HANDLE first = Open(L"C:\\shared.log", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  Write(first, "kept");
  // A second writer is refused while the first shares only reading, and empties nothing.
  EXPECT_EQ(Open(L"C:\\shared.log", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Contents(machine_.DriveC() + "/shared.log"), "kept");
  HANDLE reader = Open(L"C:\\shared.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  // A reader that shares nothing conflicts with the writer already there.
  EXPECT_EQ(Open(L"C:\\shared.log", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(L"C:\\shared.log"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
  CloseHandle(first);
  EXPECT_TRUE(DeleteFileW(L"C:\\shared.log"));
  EXPECT_FALSE(DeleteFileW(L"C:\\shared.log"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileApiTest, PointerSizeAndAccessRights) {
  HANDLE file = Open(L"C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Write(file, "0123456789");
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
  char buffer[8];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, buffer, 8, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "6789");
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  LONG moveHigh = 0;
  EXPECT_EQ(SetFilePointer(file, 2, &moveHigh, FILE_BEGIN), 2u);
  EXPECT_EQ(GetLastError(), 0u);
  Write(file, "ab");
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_EQ(Contents(machine_.DriveC() + "/data.bin"), "01ab456789");
  // The end moves to the pointer, also beyond the old end.
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(Contents(machine_.DriveC() + "/data.bin"), "01ab");
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(Contents(machine_.DriveC() + "/data.bin"), std::string("01ab\0\0", 6));
  CloseHandle(file);

  HANDLE readOnly = Open(L"C:\\data.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(readOnly, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(FlushFileBuffers(readOnly));
  EXPECT_FALSE(SetEndOfFile(readOnly));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(readOnly);
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileApiTest, DirectoriesAttributesCopiesAndMoves) {
  EXPECT_TRUE(CreateDirectoryW(L"C:\\Program Files\\", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CreateDirectoryW(L"C:\\Program Files\\Halvetor", nullptr));
  EXPECT_FALSE(CreateDirectoryW(L"C:\\program files\\HALVETOR", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(L"C:\\a\\b", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(L"C:\\Program Files\\Halvetor"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(L"C:\\Program Files\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE file = Open(L"C:\\Program Files\\Halvetor\\a.txt", GENERIC_WRITE, 0, CREATE_NEW);
  Write(file, "abc");
  CloseHandle(file);
  EXPECT_EQ(GetFileAttributesW(L"C:\\Program Files\\Halvetor\\a.txt") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(CopyFileW(L"C:\\Program Files\\Halvetor\\a.txt", L"C:\\b.txt", TRUE));
  EXPECT_FALSE(CopyFileW(L"C:\\Program Files\\Halvetor\\a.txt", L"C:\\b.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(MoveFileExW(L"C:\\b.txt", L"C:\\Program Files\\Halvetor\\a.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(L"C:\\b.txt", L"C:\\Program Files\\Halvetor\\a.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Contents(machine_.DriveC() + "/Program Files/Halvetor/a.txt"), "abc");
  EXPECT_FALSE(DeleteFileW(L"C:\\Program Files\\Halvetor"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
