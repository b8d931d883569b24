#include <machine/DebugOutput.h>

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

constexpr off_t kLargestSize = 64 << 20;

void WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

}  // namespace

DebugOutput::DebugOutput(const std::string& machineDirectory)
    : path_(machineDirectory + "/debug_output.log") {}

void DebugOutput::Append(std::string_view text) const {
  if (text.empty()) return;
  // The file stays open between texts; each text is still one write in append mode.
  static std::mutex* lock = new std::mutex;
  static std::string* openPath = new std::string;
  static int fd = -1;
  // Whether the file was removed, and its size, are looked at once a second, not per text.
  static std::chrono::steady_clock::time_point checked;
  {
    std::lock_guard<std::mutex> hold(*lock);
    const auto now = std::chrono::steady_clock::now();
    const bool due = now - checked >= std::chrono::seconds(1);
    struct stat info;
    bool usable = fd >= 0 && *openPath == path_;
    bool looked = false;
    if (usable && due) {
      usable = ::fstat(fd, &info) == 0 && info.st_nlink > 0;
      looked = usable;
    }
    if (!usable) {  // first text, another machine, or the file was removed meanwhile
      if (fd >= 0) ::close(fd);
      fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      *openPath = path_;
      usable = fd >= 0 && ::fstat(fd, &info) == 0;
      looked = usable;
    }
    if (looked) checked = now;
    if (usable) {
      // A machine that runs for long keeps the most recent output only, as a debugger
      // attached later would.
      if (looked && info.st_size > kLargestSize && ::ftruncate(fd, 0) != 0) {
        // too bad: it grows on
      }
      WriteAll(fd, text);
    }
  }
  const char* echo = std::getenv("HALVETOR_DEBUG_STDERR");
  if (echo && std::strcmp(echo, "1") == 0) WriteAll(2, text);
}

std::string DebugOutput::Read() const { return StateFile::ReadWhole(path_); }

void DebugOutput::Clear() const {
  if (::truncate(path_.c_str(), 0) != 0) return;  // nothing written yet
}

}  // namespace machine
