#include <talk_base/Logging.h>

#include <talk_base/LogCapture.h>
#include <talk_base/StreamInterface.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ios>
#include <memory>
#include <mutex>
#include <streambuf>
#include <vector>

namespace talk_base {

namespace {

struct LoggingState {
  std::mutex mutex;  // guards stream, stream_sev's meaning and captures
  std::atomic<int> dbg_sev{LS_NONE};
  std::atomic<int> stream_sev{LS_NONE};
  std::atomic<int> min_sev{LS_NONE};  // the lowest severity any output takes
  std::atomic<bool> threads{false};
  std::atomic<bool> timestamps{false};
  StreamInterface* stream = nullptr;
  std::vector<LogCapture*> captures;
};

// Never destroyed: threads may still log while static objects are torn down.
LoggingState& State() {
  static LoggingState* state = new LoggingState;
  return *state;
}

// A stream or capture that logs while its line is written would deadlock; such lines are dropped.
thread_local bool t_writing = false;

void UpdateMinSeverity(LoggingState& s) {
  int min = s.dbg_sev.load();
  if (s.stream) min = std::min(min, s.stream_sev.load());
  for (LogCapture* c : s.captures) min = std::min(min, static_cast<int>(c->min_sev()));
  s.min_sev = min;
}

unsigned ThreadNumber() {
  static std::atomic<unsigned> next{1};
  thread_local unsigned number = next++;
  return number;
}

// Writes value in decimal at out, zero-padded to width characters as printf's "%0*lld" pads,
// and returns the end.
char* PutDecimal(char* out, long long value, int width) {
  if (value < 0) {
    *out++ = '-';
    --width;
  }
  unsigned long long rest = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
  int count = 1;
  for (unsigned long long left = rest; left >= 10; left /= 10) ++count;
  if (count < width) count = width;
  for (char* digit = out + count; digit != out; rest /= 10) {
    *--digit = static_cast<char>('0' + rest % 10);
  }
  return out + count;
}

char* PutText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

// Writes "2024-05-01 12:34:56.789", the time in UTC, at out and returns the end.
char* PutTimeStamp(char* out) {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const long long ms = now % 1000;
  long long secs = now / 1000;
  const long long days = secs / 86400;
  secs %= 86400;
  // Civil date from days since 1970-01-01.
  const long long z = days + 719468;
  const long long era = z / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const struct {
    long long value;
    int width;
    char after;
  } fields[] = {{year, 4, '-'},        {month, 2, '-'},          {day, 2, ' '},
                {secs / 3600, 2, ':'}, {secs / 60 % 60, 2, ':'}, {secs % 60, 2, '.'},
                {ms, 3, '\0'}};
  for (const auto& f : fields) {
    out = PutDecimal(out, f.value, f.width);
    if (f.after) *out++ = f.after;
  }
  return out;
}

const char* BaseName(const char* file) {
  const char* name = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// A log line must not change the thread's last error: callers log a failure and then report
// GetLastError(), and writing the line calls the system too.
class PreservedLastError {
 public:
  PreservedLastError() : error_(GetLastError()) {}
  ~PreservedLastError() { SetLastError(error_); }

 private:
  DWORD error_;
};

void WriteAll(StreamInterface* stream, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    size_t written = 0;
    if (stream->Write(text.data() + done, text.size() - done, &written, nullptr) != SR_SUCCESS ||
        written == 0) {
      return;
    }
    done += written;
  }
}

}  // namespace

// A line's text and the stream that appends to it. Constructing a stream costs more than the
// rest of a line, so the buffers of finished lines are kept for the next ones.
class LogBuffer : public std::streambuf {
 public:
  std::string text;
  std::ostream stream{this};

  // Back to what a new stream starts with, so that no line sees a manipulator of the one before.
  void Reset() {
    text.clear();
    stream.clear();
    stream.flags(std::ios_base::skipws | std::ios_base::dec);
    stream.width(0);
    stream.precision(6);
    stream.fill(stream.widen(' '));
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, static_cast<size_t>(n));
    return n;
  }
};

namespace {

// A line's text keeps its capacity for the next line unless an unusually long line grew it.
const size_t kKeptCapacity = 64 * 1024;
// As many as lines are built at once on a few threads; more are freed when they finish.
const size_t kKeptBuffers = 16;

// The buffers no line uses now, shared by all threads. Not per thread: a thread-local object
// with a destructor is run at thread end by each runtime in its own way, and one of them keeps
// a process from ending.
struct IdleBuffers {
  std::mutex mutex;
  std::vector<std::unique_ptr<LogBuffer>> buffers;
};

// Never destroyed: threads may still log while static objects are torn down.
IdleBuffers& Idle() {
  static IdleBuffers* idle = new IdleBuffers;
  return *idle;
}

std::unique_ptr<LogBuffer> TakeBuffer() {
  IdleBuffers& idle = Idle();
  {
    std::lock_guard<std::mutex> lock(idle.mutex);
    if (!idle.buffers.empty()) {
      std::unique_ptr<LogBuffer> buffer = std::move(idle.buffers.back());
      idle.buffers.pop_back();
      return buffer;
    }
  }
  return std::make_unique<LogBuffer>();
}

void GiveBack(std::unique_ptr<LogBuffer> buffer) {
  if (buffer->text.capacity() > kKeptCapacity) return;
  buffer->Reset();
  IdleBuffers& idle = Idle();
  std::lock_guard<std::mutex> lock(idle.mutex);
  if (idle.buffers.size() < kKeptBuffers) idle.buffers.push_back(std::move(buffer));
}

}  // namespace

const char* SeverityName(LoggingSeverity severity) {
  switch (severity) {
    case LS_VERBOSE: return "Verbose";
    case LS_INFO: return "Info";
    case LS_WARNING: return "Warning";
    case LS_ERROR: return "Error";
    default: return "None";
  }
}

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity)
    : file_(BaseName(file)),
      line_(line),
      severity_(severity),
      buffer_(TakeBuffer()),
      stream_(buffer_->stream) {
  PreservedLastError preserved;
  LoggingState& s = State();
  // The parts around the file name are bounded: they are put together on the stack first.
  char part[256];
  char* end = part;
  if (s.timestamps) {
    *end++ = '[';
    end = PutTimeStamp(end);
    end = PutText(end, "] ");
  }
  if (s.threads) {
    *end++ = '[';
    end = PutDecimal(end, ThreadNumber(), 1);
    end = PutText(end, "] ");
  }
  end = PutText(end, SeverityName(severity));
  *end++ = ' ';
  std::string& text = buffer_->text;
  text.append(part, end);
  text += file_;
  end = part;
  *end++ = '(';
  end = PutDecimal(end, line, 1);
  end = PutText(end, "): ");
  text.append(part, end);
  prefix_size_ = text.size();
}

LogMessage::~LogMessage() {
  PreservedLastError preserved;
  if (!t_writing) {
    t_writing = true;
    Write();
    t_writing = false;
  }
  GiveBack(std::move(buffer_));
}

// The prefix and the message are already one text; the line end completes it in place.
void LogMessage::Write() {
  LoggingState& s = State();
  std::string& output = buffer_->text;
  output += '\n';
  if (severity_ >= s.dbg_sev) OutputDebugStringA(output.c_str());
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.stream && severity_ >= s.stream_sev) WriteAll(s.stream, output);
  if (!s.captures.empty()) {
    const std::string text = output.substr(0, output.size() - 1);
    const LogRecord record{severity_, file_, line_, text.substr(prefix_size_), text};
    for (LogCapture* c : s.captures) {
      if (severity_ >= c->min_sev()) c->Add(record);
    }
  }
}

bool LogMessage::Loggable(LoggingSeverity severity) { return severity >= State().min_sev; }

void LogMessage::LogThreads(bool on) { State().threads = on; }

void LogMessage::LogTimestamps(bool on) { State().timestamps = on; }

void LogMessage::LogToDebug(int min_sev) {
  LoggingState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.dbg_sev = min_sev;
  UpdateMinSeverity(s);
}

void LogMessage::LogToStream(StreamInterface* stream, int min_sev) {
  LoggingState& s = State();
  StreamInterface* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    old = s.stream;
    s.stream = stream;
    s.stream_sev = min_sev;
    UpdateMinSeverity(s);
  }
  // Outside the lock: closing the old stream may log.
  if (old != stream) delete old;
}

int LogMessage::GetLogToDebug() { return State().dbg_sev; }

int LogMessage::GetLogToStream() { return State().stream_sev; }

void LogMessage::AddCapture(LogCapture* capture) {
  LoggingState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.push_back(capture);
  UpdateMinSeverity(s);
}

void LogMessage::RemoveCapture(LogCapture* capture) {
  LoggingState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), capture), s.captures.end());
  UpdateMinSeverity(s);
}

void LogAssert(const char* function, const char* file, int line, const char* expression) {
  if (LogMessage::Loggable(LS_ERROR)) {
    LogMessage(file, line, LS_ERROR).stream() << "ASSERT FAILED: " << expression << " @ " << function;
  }
}

std::string QualifiedFunctionName(const char* signature) {
  const std::string sig(signature);
  // The parameter list starts at the first '(' outside template arguments.
  size_t open = std::string::npos;
  int depth = 0;
  for (size_t i = 0; i < sig.size(); ++i) {
    if (sig[i] == '<') ++depth;
    else if (sig[i] == '>' && depth > 0) --depth;
    else if (sig[i] == '(' && depth == 0) { open = i; break; }
  }
  if (open == std::string::npos) return sig;
  // The name is the last word before it; words inside template arguments do not count.
  size_t begin = 0;
  depth = 0;
  for (size_t i = open; i-- > 0;) {
    if (sig[i] == '>') ++depth;
    else if (sig[i] == '<' && depth > 0) --depth;
    else if ((sig[i] == ' ' || sig[i] == '*' || sig[i] == '&') && depth == 0) { begin = i + 1; break; }
  }
  return sig.substr(begin, open - begin);
}

}  // namespace talk_base
