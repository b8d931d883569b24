// The service's log file stays bounded: one current and one previous file.
#include <machine/Machine.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "RotatingLogFile.h"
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

}  // namespace
