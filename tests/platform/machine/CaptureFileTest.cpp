// The machine's captures of what processes print stay bounded: past the limit the file becomes
// name + ".1" and a new one begins.
#include <machine/CaptureFile.h>
#include <machine/DebugOutput.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TempMachine.h"

namespace {

using machine::CaptureFile;

class CaptureFileTest : public test_support::MachineTest {
 protected:
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Put(int fd, const std::string& text) { ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(fd, text.data(), text.size())); }
  std::string Output() const { return machine_.Directory() + "/services/sample.output"; }
};

// As a service's standard output and error are: two descriptors on one appended file.
TEST_F(CaptureFileTest, DescriptorsFollowTheFileOnceItPassesTheLimit) {
  int out = ::open(Output().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  int err = ::dup(out);
  Put(out, std::string(60, 'a'));
  EXPECT_FALSE(CaptureFile::BoundOnce(Output(), {out, err}, 100));
  Put(err, std::string(41, 'b'));
  EXPECT_TRUE(CaptureFile::BoundOnce(Output(), {out, err}, 100));
  Put(out, "out\n");
  Put(err, "err\n");
  EXPECT_EQ("out\nerr\n", Contents(Output()));
  EXPECT_EQ(std::string(60, 'a') + std::string(41, 'b'), Contents(CaptureFile::PreviousPath(Output())));

  // Moved aside by another process: the descriptors only follow, the previous file stays.
  Put(out, std::string(100, 'c'));
  int other = ::open(Output().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  EXPECT_TRUE(CaptureFile::RotateIfFull(Output(), other, 100));
  const std::string previous = Contents(CaptureFile::PreviousPath(Output()));
  EXPECT_TRUE(CaptureFile::BoundOnce(Output(), {out, err}, 100));
  EXPECT_EQ(previous, Contents(CaptureFile::PreviousPath(Output())));
  Put(out, "new\n");
  EXPECT_EQ("new\n", Contents(Output()));
  ::close(other);
  ::close(out);
  ::close(err);
}

TEST_F(CaptureFileTest, DebuggerOutputKeepsTheLastSixteenMebibytesAndThePreviousFile) {
  machine::DebugOutput output(machine_.Directory());
  const std::string path = machine_.Directory() + "/debug_output.log";
  const std::string chunk((1 << 20) - 1, 'x');  // a mebibyte with the newline that ends it
  for (int i = 0; i < 16; ++i) output.Append(chunk);
  EXPECT_EQ(CaptureFile::kLimit, std::filesystem::file_size(path));
  EXPECT_FALSE(std::filesystem::exists(CaptureFile::PreviousPath(path)));
  output.Append("next\n");
  EXPECT_EQ(CaptureFile::kLimit, std::filesystem::file_size(CaptureFile::PreviousPath(path)));
  EXPECT_EQ("next\n", output.Read());
}

}  // namespace
