#include "kernel32/NamedSyncObject.h"

#include <machine/MachineDirectory.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace winapi {
namespace {

constexpr uint32_t kMagic = 0x4e53594e;  // "NSYN"
constexpr int kMaxHolders = 256;
constexpr size_t kMaxNameUnits = MAX_PATH;
// How often a wait on a mutex that another thread owns checks that the owner still lives.
constexpr int kOwnerCheckMs = 100;

struct Holder {
  int32_t pid;
  uint32_t unused;
};

// The shared file's layout; only processes of this build read it.
struct Record {
  uint32_t magic;
  uint32_t kind;
  pthread_mutex_t lock;
  std::atomic<uint32_t> changes;  // futex word: counts every change of the state
  uint32_t manual_reset;
  uint32_t signaled;
  int32_t owner_pid;  // the owning thread of a mutex, 0 when free
  int32_t owner_tid;
  uint32_t count;
  uint32_t abandoned;
  uint32_t name_length;
  uint16_t name[kMaxNameUnits];
  Holder holders[kMaxHolders];
};

bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

bool ThreadAlive(pid_t pid, pid_t tid) {
  return ::syscall(SYS_tgkill, pid, tid, 0) == 0 || errno == EPERM;
}

pid_t ThisThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void FutexWait(std::atomic<uint32_t>* word, uint32_t seen, int timeout_ms) {
  timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen,
            timeout_ms < 0 ? nullptr : &timeout, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// Where an object name lives: "Global\" names in the machine's namespace, the others (and
// "Local\" ones) in the session's; the name after the prefix is compared as it is written.
struct ObjectName {
  std::string space;
  std::u16string name;
};

bool ParseName(const WCHAR* text, ObjectName* out) {
  std::u16string name;
  for (const WCHAR* p = text; *p; ++p) name.push_back(static_cast<char16_t>(*p));
  if (name.size() > kMaxNameUnits) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  const std::u16string global = u"Global\\", local = u"Local\\";
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
  out->space = "session" + std::to_string(session);
  if (name.compare(0, global.size(), global) == 0) {
    out->space = "global";
    name.erase(0, global.size());
  } else if (name.compare(0, local.size(), local) == 0) {
    name.erase(0, local.size());
  }
  if (session == 0 && out->space != "global") out->space = "global";  // session 0's is the machine's
  if (name.find(u'\\') != std::u16string::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // no such object directory
    return false;
  }
  out->name = name;
  return true;
}

// FNV-1a of the name's code units: the file name; the record holds the name itself.
std::string FileNameOf(const std::u16string& name) {
  uint64_t hash = 1469598103934665603ull;
  for (char16_t unit : name) {
    for (int shift = 0; shift < 16; shift += 8) {
      hash ^= (unit >> shift) & 0xFF;
      hash *= 1099511628211ull;
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

void LockRecord(Record* record) {
  if (pthread_mutex_lock(&record->lock) == EOWNERDEAD) pthread_mutex_consistent(&record->lock);
}

class RecordLock {
 public:
  explicit RecordLock(Record* record) : record_(record) { LockRecord(record_); }
  ~RecordLock() { pthread_mutex_unlock(&record_->lock); }

 private:
  Record* record_;
};

// With the record locked: frees a mutex whose owning thread has ended, as abandoned.
void NoteEndedOwner(Record* record) {
  if (record->owner_tid == 0 || ThreadAlive(record->owner_pid, record->owner_tid)) return;
  record->owner_pid = 0;
  record->owner_tid = 0;
  record->count = 0;
  record->abandoned = 1;
}

}  // namespace

struct NamedSyncObject::Mapping {
  std::string key;   // this process's map of objects by name
  std::string path;
  int fd = -1;
  Record* record = nullptr;
  std::atomic<bool> watching{false};
  std::atomic<bool> ended{false};
  ~Mapping() {
    if (record) ::munmap(record, sizeof(Record));
    if (fd >= 0) ::close(fd);
  }
};

namespace {

struct Objects {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<NamedSyncObject>> byName;
};

Objects& TheObjects() {
  static Objects* objects = new Objects;
  return *objects;
}

void InitializeRecord(Record* record, NamedSyncObject::Kind kind, const std::u16string& name,
                      bool manual_reset, bool initial) {
  std::memset(static_cast<void*>(record), 0, sizeof(Record));
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&record->lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
  record->kind = static_cast<uint32_t>(kind);
  record->manual_reset = manual_reset;
  if (kind == NamedSyncObject::Kind::kEvent) {
    record->signaled = initial;
  } else if (initial) {
    record->owner_pid = ::getpid();
    record->owner_tid = ThisThread();
    record->count = 1;
  }
  record->name_length = static_cast<uint32_t>(name.size());
  std::memcpy(record->name, name.data(), name.size() * sizeof(char16_t));
  record->magic = kMagic;
}

// With the file locked: forgets holders that ended; true when a live one remains.
bool PruneHolders(Record* record) {
  bool live = false;
  for (Holder& holder : record->holders) {
    if (holder.pid == 0) continue;
    if (Alive(holder.pid))
      live = true;
    else
      holder.pid = 0;
  }
  return live;
}

bool AddHolder(Record* record) {
  for (Holder& holder : record->holders) {
    if (holder.pid == 0) {
      holder.pid = ::getpid();
      return true;
    }
  }
  return false;
}

// Opens and locks the file of the path that is still linked under that name.
int OpenLocked(const std::string& path, bool create) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
        opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
      return fd;
    ::close(fd);  // removed by its last holder meanwhile
  }
}

// Opens (create: or makes) the object of the name; *existed says which.
std::shared_ptr<NamedSyncObject> Attach(NamedSyncObject::Kind kind, const WCHAR* text, bool create,
                                        bool manual_reset, bool initial, bool* existed) {
  ObjectName name;
  if (!ParseName(text, &name)) return nullptr;
  std::string directory = machine::MachineDirectory::Current() + "/objects/" + name.space;
  std::string path = directory + "/" + FileNameOf(name.name);
  std::string key = name.space + "/" + FileNameOf(name.name);
  Objects& objects = TheObjects();
  std::shared_ptr<NamedSyncObject> known;  // released after the lock: it may be the last holder
  std::lock_guard<std::mutex> hold(objects.lock);
  auto found = objects.byName.find(key);
  if (found != objects.byName.end() && (known = found->second.lock())) {
    if (known->ObjectKind() != kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    *existed = true;
    return known;
  }
  std::error_code ignored;
  if (create) std::filesystem::create_directories(directory, ignored);
  auto mapping = std::make_shared<NamedSyncObject::Mapping>();
  mapping->key = key;
  mapping->path = path;
  mapping->fd = OpenLocked(path, create);
  if (mapping->fd < 0) {
    SetLastError(create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  bool fresh = false;
  struct stat status;
  if (::fstat(mapping->fd, &status) != 0 || status.st_size < static_cast<off_t>(sizeof(Record))) {
    fresh = true;
    if (::ftruncate(mapping->fd, sizeof(Record)) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  void* view = ::mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, 0);
  if (view == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  mapping->record = static_cast<Record*>(view);
  Record* record = mapping->record;
  // A file whose holders all ended without closing is a name that is free again.
  if (!fresh && (record->magic != kMagic || !PruneHolders(record))) fresh = true;
  if (fresh && !create) {
    ::unlink(path.c_str());
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;  // the mapping's release unlocks the file
  }
  if (!fresh) {
    std::u16string held(reinterpret_cast<const char16_t*>(record->name), record->name_length);
    if (held != name.name || record->kind != static_cast<uint32_t>(kind)) {
      SetLastError(ERROR_INVALID_HANDLE);  // the name belongs to an object of another kind
      return nullptr;
    }
  } else {
    InitializeRecord(record, kind, name.name, manual_reset, initial);
  }
  if (!AddHolder(record)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ::flock(mapping->fd, LOCK_UN);
  auto object = std::make_shared<NamedSyncObject>(mapping);
  objects.byName[key] = object;
  *existed = !fresh;
  return object;
}

}  // namespace

std::shared_ptr<NamedSyncObject> NamedSyncObject::Create(Kind kind, const WCHAR* name,
                                                         bool manual_reset, bool initial,
                                                         bool* existed) {
  return Attach(kind, name, true, manual_reset, initial, existed);
}

std::shared_ptr<NamedSyncObject> NamedSyncObject::Open(Kind kind, const WCHAR* name) {
  bool existed = false;
  return Attach(kind, name, false, false, false, &existed);
}

NamedSyncObject::NamedSyncObject(std::shared_ptr<Mapping> mapping)
    : mapping_(std::move(mapping)), kind_(static_cast<Kind>(mapping_->record->kind)) {}

NamedSyncObject::~NamedSyncObject() {
  {
    Objects& objects = TheObjects();
    std::lock_guard<std::mutex> hold(objects.lock);
    auto found = objects.byName.find(mapping_->key);
    if (found != objects.byName.end() && found->second.expired()) objects.byName.erase(found);
  }
  Record* record = mapping_->record;
  ::flock(mapping_->fd, LOCK_EX);
  for (Holder& holder : record->holders) {
    if (holder.pid == ::getpid()) {
      holder.pid = 0;
      break;
    }
  }
  if (!PruneHolders(record)) ::unlink(mapping_->path.c_str());
  ::flock(mapping_->fd, LOCK_UN);
  mapping_->ended = true;
  FutexWakeAll(&record->changes);  // this process's watcher ends
}

void NamedSyncObject::Changed() {
  mapping_->record->changes.fetch_add(1);
  FutexWakeAll(&mapping_->record->changes);
  NotifyWaitersOf(this);
}

void NamedSyncObject::Set() {
  {
    RecordLock hold(mapping_->record);
    mapping_->record->signaled = 1;
  }
  Changed();
}

void NamedSyncObject::Reset() {
  RecordLock hold(mapping_->record);
  mapping_->record->signaled = 0;
}

bool NamedSyncObject::Release() {
  Record* record = mapping_->record;
  {
    RecordLock hold(record);
    if (record->owner_tid != ThisThread() || record->owner_pid != ::getpid()) return false;
    if (--record->count != 0) return true;
    record->owner_pid = 0;
    record->owner_tid = 0;
  }
  Changed();
  return true;
}

bool NamedSyncObject::IsSignaled() const {
  Record* record = mapping_->record;
  RecordLock hold(record);
  if (kind_ == Kind::kEvent) return record->signaled != 0;
  NoteEndedOwner(record);
  return record->owner_tid == 0 || (record->owner_tid == ThisThread() && record->owner_pid == ::getpid());
}

bool NamedSyncObject::WasAbandoned() const {
  Record* record = mapping_->record;
  RecordLock hold(record);
  return kind_ == Kind::kMutex && record->owner_tid == 0 && record->abandoned;
}

bool NamedSyncObject::OnWaitSatisfied() {
  // Another process may have taken the object since IsSignaled looked.
  Record* record = mapping_->record;
  RecordLock hold(record);
  if (kind_ == Kind::kEvent) {
    if (!record->signaled) return false;
    if (!record->manual_reset) record->signaled = 0;
    return true;
  }
  NoteEndedOwner(record);
  if (record->owner_tid == 0) {
    record->owner_pid = ::getpid();
    record->owner_tid = ThisThread();
    record->count = 1;
    record->abandoned = 0;
    return true;
  }
  if (record->owner_tid != ThisThread() || record->owner_pid != ::getpid()) return false;
  ++record->count;
  return true;
}

void NamedSyncObject::BeginWait() {
  // Changes by other processes wake this process's waits from the first wait on.
  if (mapping_->watching.exchange(true)) return;
  std::weak_ptr<NamedSyncObject> weak = weak_from_this();
  std::shared_ptr<Mapping> mapping = mapping_;
  // Read before this wait looks at the state: a change after it wakes the watcher.
  uint32_t seen = mapping->record->changes.load();
  std::thread([weak, mapping, seen]() mutable {
    Record* record = mapping->record;
    while (!mapping->ended) {
      bool owned;
      {
        RecordLock hold(record);
        owned = record->kind == static_cast<uint32_t>(Kind::kMutex) && record->owner_tid != 0;
      }
      FutexWait(&record->changes, seen, owned ? kOwnerCheckMs : -1);
      seen = record->changes.load();  // before the waits look again
      if (auto object = weak.lock()) NotifyWaitersOf(object.get());
    }
  }).detach();
}

}  // namespace winapi
