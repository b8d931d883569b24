#pragma once
// Stream-style logging: LOG(LS_INFO) << "text" << value;
//
// Every line carries the severity, source file and line of the call, and, when switched on,
// a time stamp and the thread's id. A line goes to the debugger output when its severity
// reaches the debugger minimum, to the one installed log stream when it reaches that
// stream's minimum, and to every LogCapture whose minimum it reaches.
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace talk_base {

class LogBuffer;
class LogCapture;
class StreamInterface;

enum LoggingSeverity {
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_WARNING = 3,
  LS_ERROR = 4,
  LS_NONE = 5,  // as a minimum: nothing is written
};

class LogMessage {
 public:
  LogMessage(const char* file, int line, LoggingSeverity severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

  // Whether a line of this severity reaches any output.
  static bool Loggable(LoggingSeverity severity);

  static void LogThreads(bool on = true);
  static void LogTimestamps(bool on = true);
  // Debugger output for min_sev and above; LS_NONE switches it off.
  static void LogToDebug(int min_sev);
  // Installs stream (may be null) for min_sev and above and deletes the stream installed
  // before, which closes it. The logging owns the stream from here on.
  static void LogToStream(StreamInterface* stream, int min_sev);

  static int GetLogToDebug();
  static int GetLogToStream();

 private:
  friend class LogCapture;
  static void AddCapture(LogCapture* capture);
  static void RemoveCapture(LogCapture* capture);

  void Write();

  const char* file_;
  int line_;
  LoggingSeverity severity_;
  size_t prefix_size_;
  std::unique_ptr<LogBuffer> buffer_;  // the line's text and the stream that appends to it
  std::ostream& stream_;
};

// Lets LOG's stream expression stand in a conditional whose other branch is void.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

// Logs "ASSERT FAILED: <expression> @ <function>" at LS_ERROR; execution goes on.
void LogAssert(const char* function, const char* file, int line, const char* expression);

// "int Foo::Bar(int)" -> "Foo::Bar": the qualified name in a compiler's function signature.
std::string QualifiedFunctionName(const char* signature);

const char* SeverityName(LoggingSeverity severity);

}  // namespace talk_base

#define LOG(sev)                                                            \
  !talk_base::LogMessage::Loggable(talk_base::sev)                          \
      ? (void)0                                                             \
      : talk_base::LogMessageVoidify() &                                    \
            talk_base::LogMessage(__FILE__, __LINE__, talk_base::sev).stream()

// The logging assertion: a false condition is logged and execution continues.
#ifndef ASSERT
#define ASSERT(x)                                                                        \
  do {                                                                                   \
    if (!(x)) {                                                                          \
      talk_base::LogAssert(talk_base::QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(), \
                           __FILE__, __LINE__, #x);                                      \
    }                                                                                    \
  } while (false)
#endif
