// Files and directories through Windows paths: dispositions and their last errors, share
// modes, pointers and sizes, and letter case.
#include <windows.h>

#include "ApiTest.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace {

// Every path comes from At, under the scratch_ folder that ApiTest provides; Open, OpenError and
// Write wrap the calls the tests repeat, with null security attributes and no template handle.
class FileApiTest : public api_test::ApiTest {
 protected:
  // A name in the test's folder, valid as long as the test.
  const wchar_t* At(const wchar_t* name) {
    // std::list never moves its elements when it grows, so each pointer handed out earlier stays
    // valid; a vector could reallocate and leave earlier c_str() pointers dangling.
    names_.push_back(scratch_ / name);
    return names_.back().c_str();
  }
  HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }
  // The last error of an open that must fail, over a sentinel set before it.
  DWORD OpenError(const std::wstring& path, DWORD access, DWORD disposition) {
    // If the failing call never sets the last error, the sentinel comes back unchanged and the
    // caller's comparison fails.
    SetLastError(0xdead);
    HANDLE file = Open(path, access, 0, disposition);
    // A handle that opens anyway counts as a failure and is closed, because it was opened with
    // share mode 0 and would otherwise refuse every later open of the file.
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return GetLastError();
  }
  void Write(HANDLE file, const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    // A short write also fails the test, not only a FALSE return.
    ASSERT_EQ(written, text.size());
  }

 private:
  // Owns every path At has returned, so those pointers live until the fixture is destroyed at the
  // end of the test.
  std::list<std::wstring> names_;
};

TEST_F(FileApiTest, AnotherSpellingOfTheNameOpensTheSameFile) {
  // The file does not exist yet, so CREATE_ALWAYS must clear the last error to 0; if the call
  // leaves it untouched, the sentinel makes the check below fail.
  SetLastError(0xdead);
  HANDLE file = Open(At(L"HelperService.log"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0u);
  Write(file, "line\n");
  CloseHandle(file);
  // The upper-case spelling must reach the file written above, so names are compared without case.
  file = Open(At(L"HELPERSERVICE.LOG"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[16];
  DWORD read = 0;
  // The 16-byte buffer holds the whole five-byte file in one read, which leaves the pointer at the
  // end for the second read.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "line\n");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u);  // end of file is success with no bytes
  CloseHandle(file);
}

// The steps run in order against one file, and each relies on what the earlier ones left: the
// first two fail because the file does not exist, the first CREATE_NEW creates it, and every later
// step finds it.
TEST_F(FileApiTest, DispositionsAndTheirLastErrors) {
  const std::wstring path = At(L"file.txt");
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
    // A row is skipped here only if it fails with error 0, and no row does, so every step's last
    // error is checked; an opening row with 0 checks that success overwrote the 12345 sentinel.
    if (step.opens || step.error) {
      EXPECT_EQ(GetLastError(), step.error) << step.disposition;
    }
    // Each handle is closed before the next step because it was opened with share mode 0, and a
    // handle left open would make the next open fail with a sharing violation.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // The missing folders come before the last name, so the error is ERROR_PATH_NOT_FOUND rather
  // than ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenError(At(L"no\\such\\dir\\f"), GENERIC_WRITE, CREATE_ALWAYS),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  api_test::WineDeparts("Wine reports a drive that is not there as a missing file", [&] {
    EXPECT_EQ(OpenError(L"Q:\\f", GENERIC_WRITE, CREATE_ALWAYS), static_cast<DWORD>(ERROR_PATH_NOT_FOUND))
        << "a drive that is not there";
  });
  api_test::WineDeparts("Wine truncates a file opened without GENERIC_WRITE", [&] {
    // The loop above leaves file.txt in place, so only the missing GENERIC_WRITE can make this
    // TRUNCATE_EXISTING fail.
    EXPECT_EQ(OpenError(path, GENERIC_READ, TRUNCATE_EXISTING), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  });
  // The test's folder is opened as if it were a file, without any flag that allows opening a
  // folder.
  EXPECT_EQ(OpenError(scratch_.Path(), GENERIC_READ, OPEN_EXISTING),
            static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "a folder";
}

TEST_F(FileApiTest, CreateAlwaysEmptiesOnlyWhenTheShareCheckPasses) {
  HANDLE first = Open(At(L"shared.log"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  Write(first, "kept");
  // A second writer is refused while the first shares only reading, and empties nothing.
  EXPECT_EQ(Open(At(L"shared.log"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(api_test::Contents(At(L"shared.log")), "kept");
  // The writer shares reading and this reader asks only for reading; the reader shares writing,
  // which the writer holds, so both opens fit together.
  HANDLE reader = Open(At(L"shared.log"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  // A reader that shares nothing conflicts with the writer already there.
  EXPECT_EQ(Open(At(L"shared.log"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  // Neither open handle shares deletion, so the delete is refused.
  EXPECT_FALSE(DeleteFileW(At(L"shared.log")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
  CloseHandle(first);
  // Once both handles are closed, the delete goes through, and a second delete finds no file.
  EXPECT_TRUE(DeleteFileW(At(L"shared.log")));
  EXPECT_FALSE(DeleteFileW(At(L"shared.log")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileApiTest, SetEndOfFileMovesTheEndToThePointer) {
  HANDLE file = Open(At(L"end.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Write(file, "0123456789");
  // "0123456789" is cut back to "0123", and the size below becomes 4.
  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  ASSERT_TRUE(SetEndOfFile(file));
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 4u);
  // Beyond the old end too: the gap reads as zeros.
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
  // The explicit length 6 keeps the two embedded zero bytes, which a plain literal would cut off
  // at the first zero.
  EXPECT_EQ(api_test::Contents(At(L"end.bin")), std::string("0123\0\0", 6));
}

TEST_F(FileApiTest, PointerSizeAndAccessRights) {
  HANDLE file = Open(At(L"data.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Write(file, "0123456789");
  // high starts nonzero, so the check below shows that GetFileSize wrote the upper 32 bits of the
  // size, which are 0 for 10 bytes.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  // 10 bytes minus 4 from the end gives offset 6.
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
  char buffer[8];
  DWORD read = 0;
  // Eight bytes are asked for, but only the four from offset 6 remain; after the read the pointer
  // is at 10.
  ASSERT_TRUE(ReadFile(file, buffer, 8, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "6789");
  // 10 - 20 = -10 is before the start of the file, so the move fails.
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  LONG moveHigh = 0;
  // When a high part is passed, INVALID_SET_FILE_POINTER could be a real low half, so success must
  // leave the last error at 0 for callers to tell the two apart.
  EXPECT_EQ(SetFilePointer(file, 2, &moveHigh, FILE_BEGIN), 2u);
  api_test::WineDeparts("Wine's successful SetFilePointer leaves the last error of the failure before it",
                        [&] { EXPECT_EQ(GetLastError(), 0u); });
  // Writing at offset 2 overwrites "23", which gives "01ab456789".
  Write(file, "ab");
  EXPECT_TRUE(FlushFileBuffers(file));
  CloseHandle(file);
  EXPECT_EQ(api_test::Contents(At(L"data.bin")), "01ab456789");

  // The handle has only read access, so the write, flush and truncate below each fail.
  HANDLE readOnly = Open(At(L"data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(readOnly, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(FlushFileBuffers(readOnly));
  EXPECT_FALSE(SetEndOfFile(readOnly));
  // The error is captured at once, so the lambda checks SetEndOfFile's error and not one left by a
  // later call.
  DWORD error = GetLastError();
  api_test::WineDeparts("Wine fails SetEndOfFile on a handle without write access with "
                        "ERROR_INVALID_PARAMETER, not ERROR_ACCESS_DENIED",
                        [&] { EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)); });
  CloseHandle(readOnly);
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileApiTest, DirectoriesAttributesCopiesAndMoves) {
  // The trailing backslash is accepted, and a folder that already exists counts as success.
  EXPECT_TRUE(CreateDirectoryW(At(L"Program Files\\"), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CreateDirectoryW(At(L"Program Files\\Halvetor"), nullptr));
  // A different spelling of an existing folder's name is refused as already existing, because
  // names are compared without case.
  EXPECT_FALSE(CreateDirectoryW(At(L"program files\\HALVETOR"), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The parent folder a does not exist, and CreateDirectoryW does not create it.
  EXPECT_FALSE(CreateDirectoryW(At(L"a\\b"), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The value must be exactly the directory bit, with no other attribute set.
  EXPECT_EQ(GetFileAttributesW(At(L"Program Files\\Halvetor")), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(At(L"Program Files\\none")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE file = Open(At(L"Program Files\\Halvetor\\a.txt"), GENERIC_WRITE, 0, CREATE_NEW);
  Write(file, "abc");
  CloseHandle(file);
  // Only the directory bit is checked, so other attributes may be set on the file.
  EXPECT_EQ(GetFileAttributesW(At(L"Program Files\\Halvetor\\a.txt")) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // With fail-if-exists TRUE, the first copy succeeds and the second is refused with
  // ERROR_FILE_EXISTS.
  EXPECT_TRUE(CopyFileW(At(L"Program Files\\Halvetor\\a.txt"), At(L"b.txt"), TRUE));
  EXPECT_FALSE(CopyFileW(At(L"Program Files\\Halvetor\\a.txt"), At(L"b.txt"), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // Without MOVEFILE_REPLACE_EXISTING, the move refuses an existing target, and its error code
  // differs from the one CopyFileW gives.
  EXPECT_FALSE(MoveFileExW(At(L"b.txt"), At(L"Program Files\\Halvetor\\a.txt"), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // b.txt is a copy of a.txt, so after the replacing move the contents are still "abc".
  EXPECT_TRUE(MoveFileExW(At(L"b.txt"), At(L"Program Files\\Halvetor\\a.txt"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(api_test::Contents(At(L"Program Files\\Halvetor\\a.txt")), "abc");
  // DeleteFileW does not remove folders, even empty ones.
  EXPECT_FALSE(DeleteFileW(At(L"Program Files\\Halvetor")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
