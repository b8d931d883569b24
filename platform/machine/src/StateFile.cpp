#include <machine/StateFile.h>

#include <machine/DebugOutput.h>
#include <machine/FileLock.h>

#include "WindowsErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace machine {
namespace {

// "#end <length> <checksum>\n", both as 16 hexadecimal digits: a fixed size, so the trailer
// is always the last kTrailerSize bytes.
constexpr const char* kTrailerTag = "#end ";
constexpr size_t kTrailerSize = 5 + 16 + 1 + 16 + 1;

uint64_t Checksum(const char* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Trailer(const std::string& contents) {
  char text[kTrailerSize + 1];
  std::snprintf(text, sizeof text, "%s%016" PRIx64 " %016" PRIx64 "\n", kTrailerTag,
                static_cast<uint64_t>(contents.size()), Checksum(contents.data(), contents.size()));
  return std::string(text, kTrailerSize);
}

// The contents of a whole file, or false when its trailer does not vouch for them.
bool Unframe(const std::string& raw, std::string* contents) {
  if (raw.size() < kTrailerSize) return false;
  const size_t length = raw.size() - kTrailerSize;
  *contents = raw.substr(0, length);
  return raw.compare(length, kTrailerSize, Trailer(*contents)) == 0;
}

uint32_t WriteErrorCode(int number) {
  switch (number) {
    case ENOSPC:
    case EDQUOT: return error::kDiskFull;
    case EACCES:
    case EPERM: return error::kAccessDenied;
    case EROFS: return error::kWriteProtect;
    default: return error::kWriteFault;
  }
}

StoreError WriteError(const std::string& path, int number) {
  return StoreError(WriteErrorCode(number), path, "machine: cannot write " + path + ": " + std::strerror(number));
}

// A file's bytes; false when it does not exist. Other failures throw.
bool ReadRaw(const std::string& path, std::string* raw) {
  raw->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw StoreError(errno == EACCES ? error::kAccessDenied : error::kReadFault, path,
                     "machine: cannot read " + path + ": " + std::strerror(errno));
  }
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      raw->append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      int number = errno;
      ::close(fd);
      throw StoreError(error::kReadFault, path, "machine: cannot read " + path + ": " + std::strerror(number));
    }
  }
  ::close(fd);
  return true;
}

void WriteAll(int fd, const std::string& path, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw WriteError(path, put < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(put);
  }
}

std::string TemporaryName(const std::string& path) {
  static std::atomic<uint32_t> counter{0};
  return path + ".new." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

void SyncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes data to a new file beside path; it is removed again when anything fails.
std::string WriteTemporary(const std::string& path, const std::string& data, bool sync) {
  const std::string temporary = TemporaryName(path);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw WriteError(path, errno);
  try {
    WriteAll(fd, path, data);
    if (sync && ::fsync(fd) != 0) throw WriteError(path, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    int number = errno;
    ::unlink(temporary.c_str());
    throw WriteError(path, number);
  }
  return temporary;
}

void Commit(const std::string& temporary, const std::string& path, bool sync) {
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int number = errno;
    ::unlink(temporary.c_str());
    throw WriteError(path, number);
  }
  if (sync) SyncDirectory(DirectoryOf(path));
}

void WriteThrough(const std::string& path, const std::string& data, bool sync) {
  Commit(WriteTemporary(path, data, sync), path, sync);
}

// The previous generation becomes the current file's second name, so no bytes are copied
// and a crash at any point leaves both files whole.
void KeepAsPrevious(const std::string& path) {
  const std::string previous = StateFile::PreviousPath(path);
  const std::string temporary = TemporaryName(previous);
  if (::link(path.c_str(), temporary.c_str()) != 0) return;
  if (::rename(temporary.c_str(), previous.c_str()) != 0) ::unlink(temporary.c_str());
}

// --- damage reports -----------------------------------------------------------------------

std::mutex& ReportLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The machine directory that holds a state file: the nearest folder above it with a drive_c.
std::string MachineOf(const std::string& path) {
  std::string directory = DirectoryOf(path);
  for (int up = 0; up < 4 && directory.size() > 1; ++up) {
    struct stat info;
    if (::stat((directory + "/drive_c").c_str(), &info) == 0) return directory;
    directory = DirectoryOf(directory);
  }
  return DirectoryOf(path);
}

std::string MarkerPath(const std::string& path) { return path + ".damaged"; }

// The debugger output hears of one damaged file once across the machine: a marker beside it
// holds the size and checksum of the damage already reported.
bool FirstReport(const std::string& path, const std::string& raw) {
  const std::string signature = std::to_string(raw.size()) + " " + std::to_string(Checksum(raw.data(), raw.size()));
  std::string seen;
  if (ReadRaw(MarkerPath(path), &seen) && seen == signature) return false;
  try {
    WriteThrough(MarkerPath(path), signature, false);
  } catch (const StoreError&) {
    // Without a marker the damage is reported again next time; better than not at all.
  }
  return true;
}

void ReportDamage(const std::string& path, const std::string& raw, bool previousGood) {
  const std::string report =
      previousGood ? "machine: store file " + path + " is damaged; going on from its previous generation " +
                         StateFile::PreviousPath(path) + "\n"
                   : "machine: store file " + path +
                         " is damaged and has no good previous generation; the store refuses every change\n";
  std::lock_guard<std::mutex> hold(ReportLock());
  if (FirstReport(path, raw)) DebugOutput(MachineOf(path)).Append(report);
  static std::set<std::string>* told = new std::set<std::string>;
  if (told->insert(path).second) {
    const ssize_t ignored = ::write(2, report.data(), report.size());
    (void)ignored;
  }
}

}  // namespace

uint32_t StoreFailureCode(const std::exception& failure) {
  auto* storeError = dynamic_cast<const StoreError*>(&failure);
  return storeError ? storeError->Code() : error::kInvalidData;
}

StoreError::StoreError(uint32_t code, const std::string& path, const std::string& what)
    : std::runtime_error(what), code_(code), path_(path) {}

StateFile::StateFile(std::string path, Kind kind)
    : path_(std::move(path)), lockPath_(path_ + ".lock"), kind_(kind) {}

std::string StateFile::Read() const {
  FileLock hold(lockPath_, FileLock::kShared);
  return Load(path_);
}

void StateFile::Write(const std::string& contents) const {
  FileLock hold(lockPath_, FileLock::kExclusive);
  Save(path_, contents, kind_);
}

void StateFile::Update(const std::function<bool(std::string&)>& change) const {
  FileLock hold(lockPath_, FileLock::kExclusive);
  std::string contents = Load(path_);
  if (change(contents)) Save(path_, contents, kind_);
}

std::string StateFile::Load(const std::string& path) {
  std::string raw, contents;
  if (!ReadRaw(path, &raw)) return contents;  // a store not written yet
  if (Unframe(raw, &contents)) return contents;
  std::string previousRaw;
  const bool previousGood = ReadRaw(PreviousPath(path), &previousRaw) && Unframe(previousRaw, &contents);
  ReportDamage(path, raw, previousGood);
  if (previousGood) return contents;
  throw StoreError(error::kFileCorrupt, path, "machine: store file " + path + " is damaged");
}

void StateFile::Save(const std::string& path, const std::string& contents, Kind kind) {
  std::string raw, current;
  // Only a good file becomes the previous generation; a damaged one is simply replaced.
  const bool currentGood = ReadRaw(path, &raw) && Unframe(raw, &current);
  const bool sync = kind == kDurable;
  const std::string temporary = WriteTemporary(path, contents + Trailer(contents), sync);
  if (currentGood) KeepAsPrevious(path);
  Commit(temporary, path, sync);
  ::unlink(MarkerPath(path).c_str());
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
  WriteThrough(path, contents, false);
}

}  // namespace machine
