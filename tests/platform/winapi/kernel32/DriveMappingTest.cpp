// The machine's drive C: is the directory drive_c of its machine directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TempMachine.h"

namespace {

class DriveMappingTest : public test_support::MachineTest {};

TEST_F(DriveMappingTest, DriveCIsTheMachinesDriveC) {
  // The drive letter is lower case, and CREATE_ALWAYS truncates any file already at this name, so
  // the read below can only see the five bytes written here.
  HANDLE file = CreateFileW(L"c:\\HelperService.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "line\n", 5, &written, nullptr));
  // The handle is closed before the read through the host path, so the comparison does not depend
  // on when writes through an open handle reach the file.
  CloseHandle(file);
  // The file is read back through the machine's drive_c directory, in binary mode, so the line end
  // stays a single \n.
  std::ifstream in(machine_.DriveC() + "/HelperService.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "line\n");
}

}  // namespace
