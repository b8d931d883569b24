/*
 * Drives FileStream on the temporary machine's drive C and reads what reaches the host file
 * through DriveC. Opening with "w" empties the file. Writes stay buffered until the buffer fills,
 * the stream closes or DisableBuffering runs. Reads end in SR_EOS, and a failed Open leaves a
 * closed stream and a Windows error.
 */
#include <talk_base/FileStream.h>

#include "TempMachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace talk_base {
namespace {

class FileStreamTest : public test_support::MachineTest {
 protected:
  // Reads the host file whole and in binary, so the bytes compare exactly with what the stream
  // wrote.
  std::string OnDisk(const std::string& name) {
    std::ifstream in(machine_.DriveC() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void PutOnDisk(const std::string& name, const std::string& text) {
    std::ofstream(machine_.DriveC() + "/" + name, std::ios::binary) << text;
  }
};

TEST_F(FileStreamTest, WriteModeEmptiesTheFileAndUnbufferedWritesLandAtOnce) {
  PutOnDisk("Stream.log", "old contents");
  FileStream stream;
  ASSERT_TRUE(stream.Open("c:\\Stream.log", "wb"));
  EXPECT_EQ(SS_OPEN, stream.GetState());
  EXPECT_EQ("", OnDisk("Stream.log"));

  size_t written = 0;
  EXPECT_EQ(SR_SUCCESS, stream.Write("buffered ", 9, &written, nullptr));
  EXPECT_EQ(9u, written);
  EXPECT_EQ("", OnDisk("Stream.log"));  // still in the buffer

  // DisableBuffering first writes out the nine buffered bytes; only then do later writes go
  // straight to the file.
  ASSERT_TRUE(stream.DisableBuffering());
  EXPECT_EQ("buffered ", OnDisk("Stream.log"));
  EXPECT_EQ(SR_SUCCESS, stream.Write("line\n", 5, &written, nullptr));
  EXPECT_EQ("buffered line\n", OnDisk("Stream.log"));
}

TEST_F(FileStreamTest, BufferedWritesReachTheFileInOrderOnCloseAndWhenTheBufferFills) {
  const std::string big(10000, 'x');
  {
    FileStream stream;
    ASSERT_TRUE(stream.Open("c:\\Big.log", "w"));
    EXPECT_EQ(SR_SUCCESS, stream.Write("head", 4, nullptr, nullptr));
    // Right after this write the head and all 10000 bytes are on disk. A write larger than the
    // buffer therefore flushes what was already held, in order.
    EXPECT_EQ(SR_SUCCESS, stream.Write(big.data(), big.size(), nullptr, nullptr));
    EXPECT_EQ("head" + big, OnDisk("Big.log"));
    EXPECT_EQ(SR_SUCCESS, stream.Write("tail", 4, nullptr, nullptr));
  }
  // Destroying the stream at the end of the block flushes the buffered tail.
  EXPECT_EQ("head" + big + "tail", OnDisk("Big.log"));
}

TEST_F(FileStreamTest, Utf8NameNamesTheSameFile) {
  FileStream stream;
  // The host file's name holds the same UTF-8 bytes, so the stream passes the name through
  // unchanged.
  ASSERT_TRUE(stream.Open("c:\\R\xC3\xA9sum\xC3\xA9.log", "wb"));
  ASSERT_TRUE(stream.DisableBuffering());
  EXPECT_EQ(SR_SUCCESS, stream.Write("x", 1, nullptr, nullptr));
  EXPECT_EQ("x", OnDisk("R\xC3\xA9sum\xC3\xA9.log"));
}

TEST_F(FileStreamTest, ReadModeReadsTheFileToItsEnd) {
  PutOnDisk("In.txt", "abcdef");
  FileStream stream;
  ASSERT_TRUE(stream.Open("c:\\In.txt", "rb"));
  char buffer[4];
  size_t read = 0;
  ASSERT_EQ(SR_SUCCESS, stream.Read(buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ("abcd", std::string(buffer, read));
  ASSERT_EQ(SR_SUCCESS, stream.Read(buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ("ef", std::string(buffer, read));
  // At the end of the file a read gives SR_EOS, not SR_SUCCESS with zero bytes.
  EXPECT_EQ(SR_EOS, stream.Read(buffer, sizeof(buffer), &read, nullptr));
}

TEST_F(FileStreamTest, FailedOpenLeavesAClosedStreamAndTellsWhy) {
  struct Case {
    const char* name;
    const char* mode;
    int error;
  };
  // A missing directory and a missing file give distinct errors, while the modes "a" and "wx" are
  // refused as invalid parameters.
  const Case cases[] = {
      {"c:\\missing\\dir\\File.log", "wb", ERROR_PATH_NOT_FOUND},
      {"c:\\Absent.txt", "r", ERROR_FILE_NOT_FOUND},
      {"c:\\Any.log", "a", ERROR_INVALID_PARAMETER},
      {"c:\\Any.log", "wx", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mode);
    FileStream stream;
    int error = 0;
    EXPECT_FALSE(stream.Open(c.name, c.mode, &error));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(SS_CLOSED, stream.GetState());
    EXPECT_FALSE(stream.DisableBuffering());
    // A closed stream refuses a write with SR_EOS, the same result as a read at the end.
    EXPECT_EQ(SR_EOS, stream.Write("x", 1, nullptr, nullptr));
  }
}

}  // namespace
}  // namespace talk_base
