#include <machine/StateFile.h>

#include <machine/DebugOutput.h>
#include <machine/FileLock.h>

#include "WindowsErrors.h"

#include <dirent.h>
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
#include <vector>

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

// A temporary beside a file that holds no lock: unique to the writer.
std::string UniqueTemporaryName(const std::string& path) {
  static std::atomic<uint32_t> counter{0};
  return path + ".new." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

// The temporary of a store, made only under its exclusive lock: one name, so that whatever a
// killed writer left is found again by the next one.
std::string StoreTemporaryName(const std::string& path) { return path + ".new"; }

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

StateFile::StepHook g_stepHook = nullptr;

void Step(const char* step, const std::string& path) {
  const int number = g_stepHook ? g_stepHook(step) : 0;
  if (number != 0) throw WriteError(path, number);
}

void SyncDirectory(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw WriteError(path, errno);
  const int number = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // A folder that cannot be synced at all (some file systems) is not a failed write.
  if (number != 0 && number != EINVAL && number != ENOTSUP) throw WriteError(path, number);
  Step("synced", path);
}

// The mode a new generation takes: the store's own, so that a rename never changes who may
// read it; a new store gets what the umask leaves of 0666.
bool ModeOf(const std::string& path, mode_t* mode) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  *mode = info.st_mode & 07777;
  return true;
}

// Writes data to the new file temporary beside path (which must not exist); it is removed
// again when anything fails.
void WriteTemporary(const std::string& temporary, const std::string& path, const std::string& data, bool sync) {
  mode_t mode = 0666;
  const bool existing = ModeOf(path, &mode);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw WriteError(path, errno);
  try {
    if (existing && ::fchmod(fd, mode) != 0) throw WriteError(path, errno);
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
}

void Commit(const std::string& temporary, const std::string& path, bool sync) {
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int number = errno;
    ::unlink(temporary.c_str());
    throw WriteError(path, number);
  }
  Step("renamed", path);
  if (sync) SyncDirectory(path);
}

void WriteThrough(const std::string& path, const std::string& data, bool sync) {
  const std::string temporary = UniqueTemporaryName(path);
  WriteTemporary(temporary, path, data, sync);
  Commit(temporary, path, sync);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The previous generation becomes the current file's second name, so no bytes are copied
// and a crash at any point leaves both files whole.
void KeepAsPrevious(const std::string& path) {
  const std::string previous = StateFile::PreviousPath(path);
  // A writer killed after keeping left both names on one file: it is the previous already,
  // and a rename between two names of one file would do nothing.
  if (SameFile(path, previous)) return;
  const std::string temporary = StoreTemporaryName(previous);
  if (::link(path.c_str(), temporary.c_str()) != 0) throw WriteError(path, errno);
  Step("linked", path);
  if (::rename(temporary.c_str(), previous.c_str()) != 0) {
    const int number = errno;
    ::unlink(temporary.c_str());
    throw WriteError(path, number);
  }
  Step("kept", path);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "new.<pid>.<n>": the temporaries of writers that made a name of their own.
bool UniqueTemporarySuffix(const std::string& rest) {
  if (rest.compare(0, 4, "new.") != 0) return false;
  const size_t dot = rest.find('.', 4);
  return dot != std::string::npos && AllDigits(rest.substr(4, dot - 4)) && AllDigits(rest.substr(dot + 1));
}

// What writers of the store that were killed part-way left beside it: its temporaries, its
// previous generation's and those of its damage marker.
bool Leftover(const std::string& base, const std::string& name) {
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
    return false;
  const std::string rest = name.substr(base.size() + 1);
  if (rest == "new" || rest == "1.new") return true;
  for (const char* owner : {"", "1.", "damaged."}) {
    const std::string prefix = owner;
    if (rest.compare(0, prefix.size(), prefix) == 0 && UniqueTemporarySuffix(rest.substr(prefix.size()))) return true;
  }
  return false;
}

void SweepLeftovers(const std::string& path) {
  const std::string directory = DirectoryOf(path), base = BaseOf(path);
  DIR* folder = ::opendir(directory.c_str());
  if (!folder) throw WriteError(path, errno);
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(folder))
    if (Leftover(base, entry->d_name)) found.push_back(directory + "/" + entry->d_name);
  ::closedir(folder);
  for (const std::string& leftover : found)
    if (::unlink(leftover.c_str()) != 0 && errno != ENOENT) throw WriteError(path, errno);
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

// A torn file's report is the bare one; contents that do not hold together say why.
void ReportDamage(const std::string& path, const std::string& raw, bool previousGood, const std::string& why) {
  const std::string reason = why.empty() ? std::string() : " (" + why + ")";
  const std::string report =
      previousGood
          ? "machine: store file " + path + " is damaged; going on from its previous generation " +
                StateFile::PreviousPath(path) + reason + "\n"
          : "machine: store file " + path +
                " is damaged and has no good previous generation; the store refuses every change" + reason + "\n";
  std::lock_guard<std::mutex> hold(ReportLock());
  if (FirstReport(path, raw)) DebugOutput(MachineOf(path)).Append(report);
  static std::set<std::string>* told = new std::set<std::string>;
  if (told->insert(path).second) {
    const ssize_t ignored = ::write(2, report.data(), report.size());
    (void)ignored;
  }
}

// Whether a file's bytes are a good generation: its trailer vouches for the contents and
// they hold together. *why says what is wrong with contents that do not.
bool Good(const std::string& raw, const StateFile::Check& check, std::string* contents, std::string* why) {
  if (!Unframe(raw, contents)) return false;
  if (!check) return true;
  try {
    check(*contents);
    return true;
  } catch (const StoreDamage& damage) {
    *why = damage.what();
    return false;
  }
}

}  // namespace

uint32_t StoreFailureCode(const std::exception& failure) {
  auto* storeError = dynamic_cast<const StoreError*>(&failure);
  return storeError ? storeError->Code() : error::kInvalidData;
}

StoreError::StoreError(uint32_t code, const std::string& path, const std::string& what)
    : std::runtime_error(what), code_(code), path_(path) {}

StateFile::StateFile(std::string path, Kind kind, Check check)
    : path_(std::move(path)), lockPath_(path_ + ".lock"), kind_(kind), check_(std::move(check)) {}

std::string StateFile::Read() const {
  FileLock hold(lockPath_, FileLock::kShared);
  return Load(path_, check_);
}

void StateFile::Write(const std::string& contents) const {
  FileLock hold(lockPath_, FileLock::kExclusive);
  Save(path_, contents, kind_, check_);
}

void StateFile::Update(const std::function<bool(std::string&)>& change) const {
  FileLock hold(lockPath_, FileLock::kExclusive);
  std::string contents = Load(path_, check_);
  if (change(contents)) Save(path_, contents, kind_, check_);
}

std::string StateFile::Load(const std::string& path, const Check& check) {
  std::string raw, contents, why;
  if (!ReadRaw(path, &raw)) return contents;  // a store not written yet
  if (Good(raw, check, &contents, &why)) return contents;
  std::string previousRaw, previousWhy;
  const bool previousGood =
      ReadRaw(PreviousPath(path), &previousRaw) && Good(previousRaw, check, &contents, &previousWhy);
  ReportDamage(path, raw, previousGood, why);
  if (previousGood) return contents;
  throw StoreError(error::kFileCorrupt, path, "machine: store file " + path + " is damaged");
}

void StateFile::Save(const std::string& path, const std::string& contents, Kind kind, const Check& check) {
  SweepLeftovers(path);
  std::string raw, current, why;
  // Only a good file becomes the previous generation; a damaged one is simply replaced.
  const bool currentGood = ReadRaw(path, &raw) && Good(raw, check, &current, &why);
  const bool sync = kind == kDurable;
  const std::string temporary = StoreTemporaryName(path);
  WriteTemporary(temporary, path, Framed(contents), sync);
  try {
    Step("written", path);
    if (currentGood) KeepAsPrevious(path);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  Commit(temporary, path, sync);
  ::unlink(MarkerPath(path).c_str());
}

std::string StateFile::Framed(const std::string& contents) { return contents + Trailer(contents); }

void StateFile::SetStepHook(StepHook hook) { g_stepHook = hook; }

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
