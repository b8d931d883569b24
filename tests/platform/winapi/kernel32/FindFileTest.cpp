// Directory searches with wildcards, and removing directories.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "TempMachine.h"

namespace {

class FindFileTest : public test_support::MachineTest {
 protected:
  // Creates dir, its subfolder sub and four files of five bytes each; create_directories makes sub
  // first, so sub/inner.txt can be written.
  void SetUp() override {
    std::filesystem::create_directories(machine_.DriveC() + "/dir/sub");
    for (const char* name : {"a.txt", "B.TXT", "noext", "sub/inner.txt"})
      std::ofstream(machine_.DriveC() + "/dir/" + name) << "12345";
  }
  // The names are gathered into a set, so the order in which the search returns them does not
  // matter; on a failed first call the set is empty and the error goes to error if one was passed.
  std::set<std::wstring> Find(const wchar_t* pattern, DWORD* error = nullptr) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return names;
    }
    // FindFirstFileW has already filled data with the first entry, so the loop inserts before it
    // asks for the next one.
    do names.insert(data.cFileName);
    while (FindNextFileW(search, &data));
    // The search must end because no names remain, not because of some other failure.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    return names;
  }
};

TEST_F(FindFileTest, Wildcards) {
  using Names = std::set<std::wstring>;
  // *.* also matches names without a dot, such as noext, and the listing includes . and ..
  EXPECT_EQ(Find(L"C:\\dir\\*.*"), (Names{L".", L"..", L"a.txt", L"B.TXT", L"noext", L"sub"}));
  // A forward slash separates the path like a backslash, and * matches the same names as *.*.
  EXPECT_EQ(Find(L"C:\\dir/*.*"), Find(L"C:\\dir\\*"));
  EXPECT_EQ(Find(L"C:\\dir\\*.txt"), (Names{L"a.txt", L"B.TXT"}));
  // ? matches exactly one character, so a.txt and B.TXT match but noext does not.
  EXPECT_EQ(Find(L"C:\\dir\\?.TXT"), (Names{L"a.txt", L"B.TXT"}));
  // The match ignores case, and the entry keeps the name's stored spelling.
  EXPECT_EQ(Find(L"C:\\dir\\A.TXT"), (Names{L"a.txt"}));
  DWORD error = 0;
  // An existing folder with no match gives ERROR_FILE_NOT_FOUND, while a missing folder gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_TRUE(Find(L"C:\\dir\\*.doc", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(Find(L"C:\\nodir\\*", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FindFileTest, EntriesDescribeTheFile) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(L"C:\\dir\\a.txt", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The size is 5, the length of "12345" written in SetUp.
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(search);
  search = FindFirstFileW(L"C:\\dir\\sub", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(search);
  // A search handle that is already closed cannot be closed again.
  EXPECT_FALSE(FindClose(search));
}

TEST_F(FindFileTest, RemoveDirectoryOnlyWhenEmpty) {
  // sub still holds inner.txt.
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\dir\\sub"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // The target is a file, not a folder.
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\dir\\a.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  ASSERT_TRUE(DeleteFileW(L"C:\\dir\\sub\\inner.txt"));
  EXPECT_TRUE(RemoveDirectoryW(L"C:\\dir\\sub"));
  // The removal is checked from the host side of drive C:.
  EXPECT_FALSE(std::filesystem::exists(machine_.DriveC() + "/dir/sub"));
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\dir\\sub"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
