#include <machine/StateFile.h>

#include <machine/FileLock.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace machine {

StateFile::StateFile(std::string path) : path_(std::move(path)), lockPath_(path_ + ".lock") {}

std::string StateFile::Read() const {
  FileLock hold(lockPath_, FileLock::kShared);
  return ReadWhole(path_);
}

void StateFile::Write(const std::string& contents) const {
  FileLock hold(lockPath_, FileLock::kExclusive);
  ReplaceWhole(path_, contents);
}

void StateFile::Update(const std::function<bool(std::string&)>& change) const {
  FileLock hold(lockPath_, FileLock::kExclusive);
  std::string contents = ReadWhole(path_);
  if (change(contents)) ReplaceWhole(path_, contents);
}

std::string StateFile::ReadWhole(const std::string& path) {
  std::string contents;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return contents;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      contents.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return contents;
}

void StateFile::ReplaceWhole(const std::string& path, const std::string& contents) {
  std::string temporary = path + ".new." + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("machine: cannot write " + temporary);
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t put = ::write(fd, contents.data() + done, contents.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      throw std::runtime_error("machine: cannot write " + temporary);
    }
    done += static_cast<size_t>(put);
  }
  ::close(fd);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("machine: cannot replace " + path);
  }
}

}  // namespace machine
