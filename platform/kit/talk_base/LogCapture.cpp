/*
 * Implements a test sink for log lines. The constructor registers the capture with LogMessage and
 * the destructor unregisters it. The logging code calls Add under the capture's mutex, and readers
 * lock the same mutex and get copies of the records.
 */
#include <talk_base/LogCapture.h>

namespace talk_base {

LogCapture::LogCapture(LoggingSeverity min_sev) : min_sev_(min_sev) {
  LogMessage::AddCapture(this);
}

LogCapture::~LogCapture() { LogMessage::RemoveCapture(this); }

std::vector<LogRecord> LogCapture::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::vector<std::string> LogCapture::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> messages;
  for (const LogRecord& r : records_) messages.push_back(r.message);
  return messages;
}

bool LogCapture::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const LogRecord& r : records_) {
    // The match is by substring on the message part alone, without the prefix of severity, file
    // and line.
    if (r.message.find(text) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

void LogCapture::Add(const LogRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(record);
}

}  // namespace talk_base
