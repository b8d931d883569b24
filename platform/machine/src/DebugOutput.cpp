#include <machine/DebugOutput.h>

#include <machine/StateFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // A machine that runs for long keeps the most recent output only, as a debugger
    // attached later would.
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_size > kLargestSize && ::ftruncate(fd, 0) != 0) {
      // too bad: it grows on
    }
    WriteAll(fd, text);
    ::close(fd);
  }
  const char* echo = std::getenv("HALVETOR_DEBUG_STDERR");
  if (echo && std::strcmp(echo, "1") == 0) WriteAll(2, text);
}

std::string DebugOutput::Read() const { return StateFile::ReadWhole(path_); }

void DebugOutput::Clear() const {
  if (::truncate(path_.c_str(), 0) != 0) return;  // nothing written yet
}

}  // namespace machine
