// The service's log file stays bounded: one current and one previous file.
#include <machine/Machine.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "RotatingLogFile.h"
#include "SmallDisk.h"
#include "TempMachine.h"

namespace {

class RotatingLogFileTest : public test_support::MachineTest {
 protected:
  std::string Read(const std::string& windowsPath) {
    std::ifstream file(machine_->LinuxPath(windowsPath), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void WriteLine(RotatingLogFile* file, const std::string& line) {
    size_t written = 0;
    ASSERT_EQ(talk_base::SR_SUCCESS, file->Write(line.data(), line.size(), &written, nullptr));
    EXPECT_EQ(line.size(), written);
  }
};

TEST_F(RotatingLogFileTest, FullFileBecomesThePreviousOneAndLinesStayWhole) {
  const std::string name = "c:\\rotating.log";
  RotatingLogFile file(100);
  ASSERT_TRUE(file.Open(name));
  const std::string line(40, 'a');
  WriteLine(&file, line + "1\n");
  WriteLine(&file, line + "2\n");
  EXPECT_EQ(line + "1\n" + line + "2\n", Read(name));
  // The third line would pass 100 bytes: it begins a new file.
  WriteLine(&file, line + "3\n");
  EXPECT_EQ(line + "3\n", Read(name));
  EXPECT_EQ(line + "1\n" + line + "2\n", Read(RotatingLogFile::PreviousName(name)));
  WriteLine(&file, line + "4\n");
  WriteLine(&file, line + "5\n");
  // Only one previous file is kept.
  EXPECT_EQ(line + "5\n", Read(name));
  EXPECT_EQ(line + "3\n" + line + "4\n", Read(RotatingLogFile::PreviousName(name)));
  // A line longer than the limit still goes out whole.
  const std::string longLine(300, 'b');
  WriteLine(&file, longLine);
  EXPECT_EQ(longLine, Read(name));
}

// On a full disk a line that does not fit is undone, not left half written, and the next line
// that fits says how many were lost.
TEST_F(RotatingLogFileTest, ALineThatDoesNotFitIsDroppedWholeAndCounted) {
  const std::string folder = machine_.DriveC() + "/logs";
  std::filesystem::create_directories(folder);
  test_support::SmallDisk disk(folder, 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "a tmpfs of its own needs root";
  const std::string name = "c:\\logs\\service.log";
  RotatingLogFile file;
  ASSERT_TRUE(file.Open(name));
  const std::string first = "first line\n";
  WriteLine(&file, first);
  disk.Fill();
  // Longer than what is left of the file's first page: part of it would fit.
  const std::string longLine = std::string(6000, 'x') + "\n";
  for (int i = 0; i < 2; ++i) {
    size_t written = 0;
    EXPECT_EQ(talk_base::SR_ERROR, file.Write(longLine.data(), longLine.size(), &written, nullptr));
    EXPECT_EQ(first, Read(name)) << "a partial line stayed";
  }
  disk.Empty();
  WriteLine(&file, "third line\n");
  EXPECT_EQ(first + RotatingLogFile::LostLinesNotice(2) + "third line\n", Read(name));
  WriteLine(&file, "fourth line\n");
  EXPECT_EQ(first + RotatingLogFile::LostLinesNotice(2) + "third line\nfourth line\n", Read(name));
  EXPECT_EQ("RotatingLogFile::Write: 2 log lines lost, the file could not take them\n", RotatingLogFile::LostLinesNotice(2));
  file.Close();
}

// A service started again at once finds its previous process still holding the log: the open
// waits for the file to be let go, a bounded while, and then begins it afresh.
TEST_F(RotatingLogFileTest, AFileHeldElsewhereIsWaitedForABoundedWhile) {
  const std::string name = "c:\\held.log";
  const std::wstring wide(name.begin(), name.end());
  auto hold = [&] {
    return CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };
  HANDLE holder = hold();
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(holder, "old\n", 4, &put, nullptr));
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CloseHandle(holder);
  });
  RotatingLogFile file;
  EXPECT_TRUE(file.Open(name));
  release.join();
  WriteLine(&file, "new\n");
  EXPECT_EQ("new\n", Read(name));
  file.Close();

  // Held throughout: every attempt is made, a pause apart, and then the open fails.
  holder = hold();
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  RotatingLogFile refused;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(refused.Open(name));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  const auto pauses = std::chrono::milliseconds((RotatingLogFile::kSharedOpenAttempts - 1) *
                                                static_cast<int>(RotatingLogFile::kSharedOpenPauseMs));
  EXPECT_GE(waited, pauses);
  EXPECT_LT(waited, pauses + std::chrono::seconds(10));
  EXPECT_EQ(talk_base::SS_CLOSED, refused.GetState());
  CloseHandle(holder);
  EXPECT_EQ("", Read(name));  // the holder's own CREATE_ALWAYS emptied it; the refused open did not write
}

}  // namespace
