#pragma once
// Collects the log lines written while it exists, for tests. Several may exist at once.
#include <talk_base/Logging.h>

#include <mutex>
#include <string>
#include <vector>

namespace talk_base {

struct LogRecord {
  LoggingSeverity severity;
  std::string file;     // base name of the source file
  int line;
  std::string message;  // what was streamed into LOG
  std::string text;     // the whole line as written to the outputs, without the line end
};

class LogCapture {
 public:
  explicit LogCapture(LoggingSeverity min_sev = LS_VERBOSE);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  LoggingSeverity min_sev() const { return min_sev_; }
  std::vector<LogRecord> Records() const;
  std::vector<std::string> Messages() const;
  // Whether some captured message contains the text.
  bool Contains(const std::string& text) const;
  void Clear();

  // Called by the logging for each line at min_sev or above.
  void Add(const LogRecord& record);

 private:
  LoggingSeverity min_sev_;
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace talk_base
