// Windows paths on the machine: drives, separators, dots, relative paths and letter case.
#include <machine/PathMap.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TempMachine.h"

namespace {

class PathMapTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(machine_.DriveC() + "/Program Files/Halvetor");
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(machine_.DriveC() + "/Program Files");
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  machine::PathMap paths_{machine_.Directory()};
  std::filesystem::path saved_;
};

TEST_F(PathMapTest, MapsDrivesSeparatorsAndDots) {
  std::string c = machine_.DriveC();
  struct Case {
    const char* windows;
    std::string linux;
  } cases[] = {
      {"C:\\Windows\\System32", c + "/Windows/System32"},
      {"c:/windows/system32", c + "/Windows/System32"},       // other case, forward slashes
      {"C:\\Program Files\\halvetor\\x.log", c + "/Program Files/Halvetor/x.log"},  // new name as written
      {"C:\\a\\..\\..\\..\\b", c + "/b"},                      // ".." stops at the drive root
      {"Z:\\tmp", "/tmp"},
      {"Z:\\", "/"},
      {"Halvetor\\log.txt", c + "/Program Files/Halvetor/log.txt"},  // relative
      {"..\\Windows", c + "/Windows"},
      {"\\Windows", c + "/Windows"},  // root of the current drive
      {"C:\\name.  ", c + "/name"},  // trailing dots and blanks go
      {"\\\\?\\C:\\Windows", c + "/Windows"},
      {"\\\\server\\share\\x", ""},
      {"\\\\.\\pipe\\x", ""},
      {"Q:\\x", ""},  // no such drive
  };
  for (const Case& test : cases) EXPECT_EQ(paths_.ToLinux(test.windows), test.linux) << test.windows;
}

TEST_F(PathMapTest, ShowsLinuxPathsInWindowsForm) {
  EXPECT_EQ(paths_.ToWindows(machine_.DriveC() + "/Windows/System32"), "C:\\Windows\\System32");
  EXPECT_EQ(paths_.ToWindows("/usr/bin"), "Z:\\usr\\bin");
  EXPECT_EQ(paths_.CurrentDirectory(), "C:\\Program Files");
  EXPECT_EQ(paths_.FullWindowsPath("a\\.\\b\\"), "C:\\Program Files\\a\\b");
  EXPECT_EQ(machine::PathMap::ToZ("/"), "Z:\\");
}

}  // namespace
