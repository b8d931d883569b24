/*
 * Checks talk_base logging. LOG builds a line only when some sink's minimum admits its severity.
 * The line reads severity, file name, line number and message, with optional timestamp and thread
 * prefixes. It goes to any LogCapture, to the debug output and to one StreamInterface that
 * LogMessage owns and deletes. The helper streams write partially, log from inside Write or change
 * the last error.
 */
#include <talk_base/LogCapture.h>
#include <talk_base/Logging.h>
#include <talk_base/StreamInterface.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <iomanip>
#include <string>
#include <thread>
#include <vector>

namespace talk_base {

// The failed ASSERT in Check is recorded with the function name talk_base::AssertChecker::Check,
// which the assertion test expects.
struct AssertChecker {
  static int Check(int value) {
    ASSERT(value == 1);
    return value + 1;  // execution goes on after a failed assertion
  }
};

namespace {

// Keeps what is written; reports its deletion.
class MemoryStream : public StreamInterface {
 public:
  explicit MemoryStream(bool* deleted = nullptr) : deleted_(deleted) {}
  ~MemoryStream() override {
    if (deleted_) *deleted_ = true;
  }
  StreamResult Write(const void* data, size_t len, size_t* written, int* error) override {
    // Hand out a few bytes at a time so that partial writes are exercised.
    const size_t n = len < 7 ? len : 7;
    // Only the first n bytes are kept and reported, so the logger must call again until the line
    // is out. A 20-byte line takes writes of 7, 7 and 6.
    text.append(static_cast<const char*>(data), n);
    if (written) *written = n;
    return SR_SUCCESS;
  }
  void Close() override {}
  std::string text;

 private:
  bool* deleted_;
};

// The text with every run of digits replaced by one '#'.
std::string Shape(const std::string& text) {
  std::string shape;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit) shape.push_back(c);
    else if (shape.empty() || shape.back() != '#') shape.push_back('#');
  }
  return shape;
}

class LoggingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The stream, the debug minimum and both prefixes are process-wide; resetting them keeps one
    // test's settings out of the next.
    LogMessage::LogToStream(nullptr, LS_NONE);
    LogMessage::LogToDebug(LS_NONE);
    LogMessage::LogThreads(false);
    LogMessage::LogTimestamps(false);
  }
};

TEST_F(LoggingTest, LineCarriesSeverityFileAndLineOfTheCall) {
  LogCapture capture;
  // The LOG on the next line is where the record's line number must point.
  const int line = __LINE__ + 1;
  // 4294967295u is the largest 32-bit unsigned value; it must print as is, not as -1.
  LOG(LS_WARNING) << "value " << 42 << ' ' << 4294967295u;
  const std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(LS_WARNING, records[0].severity);
  // The record keeps the file's name without its directory.
  EXPECT_EQ("LoggingTest.cpp", records[0].file);
  EXPECT_EQ(line, records[0].line);
  EXPECT_EQ("value 42 4294967295", records[0].message);
  EXPECT_EQ("Warning LoggingTest.cpp(" + std::to_string(line) + "): value 42 4294967295",
            records[0].text);
}

TEST_F(LoggingTest, LinesBelowEveryMinimumAreNotEvaluated) {
  int evaluated = 0;
  auto count = [&] { return ++evaluated; };
  LOG(LS_ERROR) << count();  // no output at all
  // With no sink at any level, the operands after LOG are never evaluated at all.
  EXPECT_EQ(0, evaluated);
  {
    LogCapture capture(LS_WARNING);
    LOG(LS_INFO) << count();
    EXPECT_EQ(0, evaluated);
    LOG(LS_WARNING) << count();
    EXPECT_EQ(1, evaluated);
    EXPECT_EQ(std::vector<std::string>{"1"}, capture.Messages());
  }
  LOG(LS_ERROR) << count();  // the capture is gone
  EXPECT_EQ(1, evaluated);
}

TEST_F(LoggingTest, StreamTakesItsMinimumAndIsDeletedWhenReplaced) {
  bool first_deleted = false;
  auto* first = new MemoryStream(&first_deleted);
  LogMessage::LogToStream(first, LS_INFO);
  EXPECT_EQ(LS_INFO, LogMessage::GetLogToStream());
  LOG(LS_VERBOSE) << "hidden";
  LOG(LS_INFO) << "shown";
  LOG(LS_ERROR) << "also shown";
  EXPECT_NE(std::string::npos, first->text.find("Info LoggingTest.cpp("));
  EXPECT_NE(std::string::npos, first->text.find("): shown\n"));
  EXPECT_NE(std::string::npos, first->text.find("): also shown\n"));
  EXPECT_EQ(std::string::npos, first->text.find("hidden"));

  bool second_deleted = false;
  LogMessage::LogToStream(new MemoryStream(&second_deleted), LS_ERROR);
  // Replacing the stream deletes the old one at once.
  EXPECT_TRUE(first_deleted);
  EXPECT_FALSE(second_deleted);
  // Passing null deletes the current stream, whatever minimum comes with it.
  LogMessage::LogToStream(nullptr, LS_INFO);
  EXPECT_TRUE(second_deleted);
}

TEST_F(LoggingTest, TimeStampAndThreadIdPrefixTheLine) {
  LogCapture capture;
  LogMessage::LogTimestamps(true);
  LogMessage::LogThreads(true);
  LOG(LS_INFO) << "both";
  LogMessage::LogTimestamps(false);
  LOG(LS_INFO) << "thread only";
  const std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(2u, records.size());
  // Shape turns the date, time, milliseconds and thread id into #, so the line matches whatever
  // their values.
  EXPECT_EQ("[#-#-# #:#:#.#] [#] Info LoggingTest.cpp(#): both", Shape(records[0].text));
  EXPECT_EQ("[#] Info LoggingTest.cpp(#): thread only", Shape(records[1].text));
  // The timestamp field is 25 characters long, so its closing bracket is at index 24.
  EXPECT_EQ(24u, records[0].text.find(']'));  // "[2024-05-01 12:34:56.789]"
}

TEST_F(LoggingTest, ThreadsGetDistinctIds) {
  LogCapture capture;
  LogMessage::LogThreads(true);
  LOG(LS_INFO) << "main";
  std::thread([] { LOG(LS_INFO) << "other"; }).join();
  const std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(2u, records.size());
  // With timestamps off, the text up to the first ']' is the thread id field.
  const std::string first = records[0].text.substr(0, records[0].text.find(']'));
  const std::string second = records[1].text.substr(0, records[1].text.find(']'));
  EXPECT_NE(first, second);
}

// A manipulator that sets failbit on the line's stream, to show that the failure does not carry
// over to the next line.
std::ostream& Fail(std::ostream& stream) {
  stream.setstate(std::ios_base::failbit);
  return stream;
}

TEST_F(LoggingTest, NextLineStartsWithAFreshStream) {
  LogCapture capture;
  // Sets sticky format flags and a pending width; none of them may reach a later line.
  LOG(LS_INFO) << "first" << std::hex << std::showbase << std::uppercase << std::boolalpha
               << std::fixed << std::setprecision(2) << std::setfill('*') << std::setw(9);
  LOG(LS_INFO) << "failed" << Fail;
  LOG(LS_INFO) << 255 << ' ' << 3.14159 << ' ' << true << ' ' << std::setw(4) << 7;
  const std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ("first", records[0].message);
  EXPECT_EQ("failed", records[1].message);
  // Decimal, default precision and a numeric bool appear; only this line's setw(4) applies,
  // padding 7 with three spaces.
  EXPECT_EQ("255 3.14159 1    7", records[2].message);
  EXPECT_EQ("Info LoggingTest.cpp(#): # #.# #    #", Shape(records[2].text));
}

// Logs a line of its own while the caller's line is being built.
int LoggedValue() {
  // The hex here stays on the inner line; the caller's line still prints 255 in decimal.
  LOG(LS_INFO) << "inner " << std::hex << 255;
  return 255;
}

TEST_F(LoggingTest, LineLoggedWhileAnotherIsBuiltKeepsBothWhole) {
  auto* stream = new MemoryStream;
  LogMessage::LogToStream(stream, LS_INFO);
  LogCapture capture;
  // LoggedValue finishes its own line while the outer line is still being built, so the inner line
  // comes first.
  LOG(LS_INFO) << "outer " << LoggedValue() << " end";
  LOG(LS_INFO) << "after " << LoggedValue();
  EXPECT_EQ((std::vector<std::string>{"inner ff", "outer 255 end", "inner ff", "after 255"}),
            capture.Messages());
  EXPECT_EQ("Info LoggingTest.cpp(#): inner ff\nInfo LoggingTest.cpp(#): outer # end\n"
            "Info LoggingTest.cpp(#): inner ff\nInfo LoggingTest.cpp(#): after #\n",
            Shape(stream->text));
}

// Logs from its destructor, which runs as its thread ends.
struct LogsAtThreadEnd {
  ~LogsAtThreadEnd() { LOG(LS_INFO) << "thread ends"; }
};

TEST_F(LoggingTest, LineLoggedAsTheThreadEndsIsWritten) {
  LogCapture capture;
  std::thread([] {
    // Made before the thread's first line, so destroyed after what that line leaves.
    thread_local LogsAtThreadEnd ender;
    (void)ender;
    LOG(LS_INFO) << "thread runs";
  }).join();
  // The line logged while the thread is torn down still reaches the capture, after the thread's
  // ordinary line.
  EXPECT_EQ((std::vector<std::string>{"thread runs", "thread ends"}), capture.Messages());
}

TEST_F(LoggingTest, AssertionLogsExpressionAndFunctionAndGoesOn) {
  LogCapture capture;
  // A passing assertion records nothing; a failing one still returns value plus one, so Check(2)
  // gives 3.
  EXPECT_EQ(2, AssertChecker::Check(1));
  EXPECT_TRUE(capture.Records().empty());
  EXPECT_EQ(3, AssertChecker::Check(2));
  const std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(LS_ERROR, records[0].severity);
  EXPECT_EQ("ASSERT FAILED: value == 1 @ talk_base::AssertChecker::Check",
            records[0].message);
}

TEST_F(LoggingTest, QualifiedFunctionNameDropsReturnTypeAndParameters) {
  const struct {
    const char* signature;
    const char* name;
  } cases[] = {
      {"int QvSocket::TranslateOption(int, int*, int*)", "QvSocket::TranslateOption"},
      {"QvSocketManager::~QvSocketManager()", "QvSocketManager::~QvSocketManager"},
      {"virtual bool QvSocketManager::Wait(int, bool)", "QvSocketManager::Wait"},
      {"std::map<std::basic_string<char>, int> A::B::Make(const char*)", "A::B::Make"},
      {"void* Pool<int, long>::Get(void)", "Pool<int, long>::Get"},
      {"const char& Text::At(size_t) const", "Text::At"},
      {"main", "main"},
  };
  // The return type, virtual, const and the parameters go, while template arguments inside the
  // qualified name stay; "main" passes through unchanged.
  for (const auto& c : cases) EXPECT_EQ(c.name, QualifiedFunctionName(c.signature)) << c.signature;
}

// A stream that logs from inside its own write must not lock up the logging.
class LoggingStream : public MemoryStream {
 public:
  StreamResult Write(const void* data, size_t len, size_t* written, int* error) override {
    // This line arises while the outer line is being written; it is discarded and neither blocks
    // nor reaches the stream.
    LOG(LS_ERROR) << "from inside";
    text.append(static_cast<const char*>(data), len);
    if (written) *written = len;
    return SR_SUCCESS;
  }
};

TEST_F(LoggingTest, LoggingFromInsideTheStreamIsDropped) {
  auto* stream = new LoggingStream;
  LogMessage::LogToStream(stream, LS_INFO);
  LOG(LS_INFO) << "outer";
  EXPECT_NE(std::string::npos, stream->text.find("outer"));
  EXPECT_EQ(std::string::npos, stream->text.find("from inside"));
  LOG(LS_INFO) << "next";  // the dropped line leaves nothing behind
  EXPECT_EQ(std::string::npos, stream->text.find("from inside"));
  EXPECT_NE(std::string::npos, stream->text.find("): next\n"));
}

// A stream whose writes leave a last error of their own, as a file write may.
class ErrorLeavingStream : public MemoryStream {
 public:
  StreamResult Write(const void* data, size_t len, size_t* written, int* error) override {
    // Overwrites the last error on every write, so the logger has to keep the caller's value
    // across its output.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return MemoryStream::Write(data, len, written, error);
  }
};

TEST_F(LoggingTest, WritingALineKeepsTheThreadsLastError) {
  auto* stream = new ErrorLeavingStream;
  LogMessage::LogToStream(stream, LS_INFO);
  LogMessage::LogTimestamps(true);
  SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
  LOG(LS_ERROR) << "StartService failed. error code:" << GetLastError();
  EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING), GetLastError());
  LOG(LS_ERROR) << "again:" << GetLastError();
  // 1056 is ERROR_SERVICE_ALREADY_RUNNING; it is still the last error after the first line was
  // written.
  EXPECT_NE(std::string::npos, stream->text.find("again:1056"));
}

TEST_F(LoggingTest, ConcurrentLinesStayWhole) {
  auto* stream = new MemoryStream;
  LogMessage::LogToStream(stream, LS_INFO);
  // Debug output is on too, so each line goes to two sinks from four threads at once.
  LogMessage::LogToDebug(LS_INFO);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LOG(LS_INFO) << "thread " << t << " line " << i << " end";
    });
  }
  for (std::thread& th : threads) th.join();
  std::istringstream lines(stream->text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // Every line must match exactly, so no thread's text is mixed into another's line.
    EXPECT_EQ("Info LoggingTest.cpp(#): thread # line # end", Shape(line));
    ++count;
  }
  // Four threads of 200 lines each: all 800 are present and none is merged with another.
  EXPECT_EQ(800, count);
}

}  // namespace
}  // namespace talk_base
