#include <machine/DebugOutput.h>

#include <machine/CaptureFile.h>
#include <machine/StateFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace machine {
namespace {

void WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

// Read once: the variable is a switch of the process's start, and looking it up costs more
// than the rest of a short text.
bool EchoToStandardError() {
  static const bool echo = [] {
    const char* value = std::getenv("HALVETOR_DEBUG_STDERR");
    return value && std::strcmp(value, "1") == 0;
  }();
  return echo;
}

}  // namespace

DebugOutput::DebugOutput(const std::string& machineDirectory)
    : path_(machineDirectory + "/debug_output.log") {}

void DebugOutput::Append(std::string_view message) const {
  if (message.empty()) return;
  // A debugger receives each call as a message of its own: each ends its line here.
  std::string record(message);
  if (record.back() != '\n') record.push_back('\n');
  const std::string_view text = record;
  // The file stays open between texts; each text is still one write in append mode.
  static std::mutex* lock = new std::mutex;
  static std::string* openPath = new std::string;
  static int fd = -1;
  // Whether the file was removed or moved aside by another process is looked at once a
  // second, and whenever this process's count says the file may be full.
  static std::chrono::steady_clock::time_point checked;
  static size_t size = 0;
  {
    std::lock_guard<std::mutex> hold(*lock);
    const auto now = std::chrono::steady_clock::now();
    bool usable = fd >= 0 && *openPath == path_;
    if (usable && (now - checked >= std::chrono::seconds(1) || size + text.size() > CaptureFile::kLimit)) {
      struct stat open, named;
      usable = ::fstat(fd, &open) == 0 && open.st_nlink > 0 && ::stat(path_.c_str(), &named) == 0 &&
               open.st_dev == named.st_dev && open.st_ino == named.st_ino;
      if (usable) size = static_cast<size_t>(open.st_size);
      checked = now;
    }
    // A debugger attached later sees the most recent output: past the limit the file becomes
    // the previous one and a new one begins.
    if (usable && size > 0 && size + text.size() > CaptureFile::kLimit) {
      CaptureFile::RotateIfFull(path_, fd, text.size() < CaptureFile::kLimit ? CaptureFile::kLimit - text.size() : 0);
      usable = false;
    }
    if (!usable) {  // first text, another machine, or the file was removed or moved meanwhile
      if (fd >= 0) ::close(fd);
      fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      *openPath = path_;
      struct stat open;
      usable = fd >= 0 && ::fstat(fd, &open) == 0;
      size = usable ? static_cast<size_t>(open.st_size) : 0;
      checked = now;
    }
    if (usable) {
      WriteAll(fd, text);
      size += text.size();
    }
  }
  if (EchoToStandardError()) WriteAll(2, text);
}

std::string DebugOutput::Read() const { return StateFile::ReadWhole(path_); }

void DebugOutput::Clear() const {
  if (::truncate(path_.c_str(), 0) != 0) return;  // nothing written yet
}

}  // namespace machine
