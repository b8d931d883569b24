// The process's paths: current directory, module file names, full path names, and the
// debugger output that reaches the machine.
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "TempMachine.h"

namespace {

class PathTest : public test_support::MachineTest {
 protected:
  void SetUp() override { saved_ = std::filesystem::current_path(); }
  void TearDown() override { std::filesystem::current_path(saved_); }
  std::filesystem::path saved_;
};

// The directory is set in mixed case but reported as C:\Windows\System32, so the lookup ignores
// case and the answer keeps the stored spelling. The returned length leaves out the terminator.
TEST_F(PathTest, CurrentDirectoryInWindowsFormBothWays) {
  ASSERT_TRUE(SetCurrentDirectoryW(L"c:\\windows\\SYSTEM32"));
  wchar_t buffer[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  EXPECT_EQ(std::wstring(buffer, length), L"C:\\Windows\\System32");
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(machine_.DriveC() + "/Windows/System32"));
  // Too small: the size needed, terminator included.
  EXPECT_EQ(GetCurrentDirectoryW(3, buffer), length + 1);

  ASSERT_TRUE(SetCurrentDirectoryW(L"Z:\\tmp"));
  length = GetCurrentDirectoryW(MAX_PATH, buffer);
  EXPECT_EQ(std::wstring(buffer, length), L"Z:\\tmp");
  EXPECT_FALSE(SetCurrentDirectoryW(L"C:\\none"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Relative names start at the current directory.
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Windows"));
  ASSERT_TRUE(CreateDirectoryW(L"System32\\..\\Temp", nullptr));
  EXPECT_EQ(GetFileAttributesW(L"C:\\Windows\\temp"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(PathTest, ModuleFileNameIsTheZFormOfTheRunningBinary) {
  wchar_t buffer[1024];
  DWORD length = GetModuleFileNameW(nullptr, buffer, 1024);
  std::wstring expected = L"Z:";
  for (char c : std::filesystem::read_symlink("/proc/self/exe").string()) expected += c == '/' ? L'\\' : wchar_t(c);
  EXPECT_EQ(std::wstring(buffer, length), expected);
  // A null module and GetModuleHandleW(nullptr) both name the running binary, so the lengths must
  // agree.
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), buffer, 1024), length);
  // Truncated, terminated, and told.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::wstring(buffer), expected.substr(0, 4));
}

// Each call ends in exactly one newline. Text without a trailing newline gets one, text that
// already ends in one gets none, and null or empty text adds nothing. Wide text is recorded as
// UTF-8, so U+00FC arrives as C3 BC.
TEST_F(PathTest, DebuggerOutputReachesTheMachineInOrderOneLineACall) {
  OutputDebugStringA("first ");
  OutputDebugStringW(L"zweite \u00fc\n");  // already ended: no blank line
  OutputDebugStringW(nullptr);
  OutputDebugStringA("");
  OutputDebugStringW(L"two\nlines");  // inner newlines stay
  OutputDebugStringA("\n");
  OutputDebugStringA("last");
  // Trace of the expected record: "first " gains "\n", "zweite ü\n" stays as it is, the null and
  // "" calls vanish, "two\nlines" gains "\n", "\n" stays, and "last" gains "\n".
  EXPECT_EQ(machine_->DebugOutput(), "first \nzweite \xC3\xBC\ntwo\nlines\n\nlast\n");
  machine_->ClearDebugOutput();
  EXPECT_EQ(machine_->DebugOutput(), "");
}

// Pointing the machine directory variable below a regular file means the machine cannot be
// created. Both calls must then drop their text without throwing. After the variable is restored,
// only "kept\n" is recorded, so nothing from the failed calls was held back.
TEST_F(PathTest, DebuggerOutputThatNoMachineCanTakeIsDroppedWithoutThrowing) {
  // A machine below a plain file cannot be made.
  const std::string file = machine_.Directory() + "/plain-file";
  { std::ofstream(file) << "x"; }
  setenv(machine::MachineDirectory::kEnvironmentVariable, (file + "/machine").c_str(), 1);
  EXPECT_NO_THROW(OutputDebugStringA("lost\n"));
  EXPECT_NO_THROW(OutputDebugStringW(L"lost\n"));
  setenv(machine::MachineDirectory::kEnvironmentVariable, machine_.Directory().c_str(), 1);
  OutputDebugStringA("kept\n");
  EXPECT_EQ(machine_->DebugOutput(), "kept\n");
}

TEST(ProcessIdTest, IdsAreThoseOfTheLinuxProcessAndThread) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD mainThread = GetCurrentThreadId();
  DWORD other = 0;
  // The thread is joined before other is read, so its write is visible without an atomic.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, mainThread);
  EXPECT_NE(other, 0u);
}

}  // namespace
