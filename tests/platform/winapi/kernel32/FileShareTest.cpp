// Share modes between the processes of a machine: another process's open refuses what its
// share mode does not allow, until it closes the file or ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "SiblingStarts.h"
#include "TempMachine.h"

namespace {

using test_support::FileHolder;

class FileShareTest : public test_support::MachineTest {
 protected:
  void SetUp() override { std::ofstream(machine_->LinuxPath("C:\\held.txt")) << "data"; }
  DWORD OpenError(DWORD access, DWORD share) {
    HANDLE file = CreateFileW(L"C:\\held.txt", access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    return ERROR_SUCCESS;
  }
};

TEST_F(FileShareTest, AnotherProcessesOpenRefuses) {
  const DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Case {
    DWORD heldAccess, heldShare, access, share, error;
  } cases[] = {
      // Exclusive: nobody else.
      {GENERIC_READ | GENERIC_WRITE, 0, GENERIC_READ, kAll, ERROR_SHARING_VIOLATION},
      // Shared for reading only: readers yes, writers no.
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, ERROR_SUCCESS},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kAll, ERROR_SHARING_VIOLATION},
      // A second opener must share what the first asked for.
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.heldAccess) + "/" + std::to_string(c.heldShare) + " then " +
                 std::to_string(c.access) + "/" + std::to_string(c.share));
    FileHolder holder("C:\\held.txt", c.heldAccess, c.heldShare);
    ASSERT_EQ(holder.Outcome(), "held");
    EXPECT_EQ(OpenError(c.access, c.share), c.error);
  }
  // Every holder has closed the file.
  EXPECT_EQ(OpenError(GENERIC_READ | GENERIC_WRITE, 0), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(FileShareTest, DeleteWaitsForDeleteSharing) {
  {
    FileHolder holder("C:\\held.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_EQ(holder.Outcome(), "held");
    EXPECT_FALSE(DeleteFileW(L"C:\\held.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  {
    FileHolder holder("C:\\held.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_EQ(holder.Outcome(), "held");
    EXPECT_TRUE(DeleteFileW(L"C:\\held.txt"));
  }
}

TEST_F(FileShareTest, AnEndedHolderNoLongerCounts) {
  FileHolder holder("C:\\held.txt", GENERIC_READ, 0);
  ASSERT_EQ(holder.Outcome(), "held");
  // The holder in turn is refused by this process's exclusive open.
  EXPECT_EQ(OpenError(GENERIC_READ, FILE_SHARE_READ), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  holder.Kill();
  EXPECT_EQ(OpenError(GENERIC_READ | GENERIC_WRITE, 0), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
