#include <machine/ProcessTable.h>

#include <machine/ProcessLauncher.h>
#include <machine/StateFile.h>

#include "FieldText.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace machine {
namespace {

std::vector<ProcessEntry> Parse(const std::string& text) {
  std::vector<ProcessEntry> entries;
  ForEachLine(text, [&](const std::string& line) {
    FieldLine fields(line);
    ProcessEntry e;
    e.pid = fields.Number<decltype(e.pid)>();
    e.parentPid = fields.Number<decltype(e.parentPid)>();
    e.startTime = fields.Number<decltype(e.startTime)>();
    e.sessionId = fields.Number<decltype(e.sessionId)>();
    e.imagePath = fields.Text();
    e.user = fields.Text();
    fields.End();
    entries.push_back(e);
  });
  return entries;
}

StateFile TableFile(const std::string& path) {
  return StateFile(path, StateFile::kVolatile, [](const std::string& text) { Parse(text); });
}

std::string Format(const std::vector<ProcessEntry>& entries) {
  std::ostringstream out;
  for (const ProcessEntry& e : entries)
    out << e.pid << ' ' << e.parentPid << ' ' << e.startTime << ' ' << e.sessionId << ' '
        << EscapeField(e.imagePath) << ' ' << EscapeField(e.user) << '\n';
  return out.str();
}

bool Running(const ProcessEntry& e) {
  return ProcessLauncher::Alive(static_cast<pid_t>(e.pid), e.startTime);
}

// Listing runs every second in a watching service, so its cost matters: the parsed table is
// kept while its file stays the same (every change renames a new file in), and a process
// found running is watched through a process descriptor, which tells its end, unlike its
// pid, which may be reused. A process left unwatched costs a read of /proc at every listing,
// so the watches may take half of the process's descriptors.
size_t MaxWatches() {
  static const size_t cap = [] {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return size_t{512};
    if (limit.rlim_cur == RLIM_INFINITY) return size_t{1} << 16;
    return std::max<size_t>(64, static_cast<size_t>(limit.rlim_cur / 2));
  }();
  return cap;
}

class ListCache {
 public:
  std::vector<ProcessEntry> Running(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::vector<ProcessEntry>& entries = Entries(path);
    std::vector<char> alive = AliveFlags(entries);
    std::vector<ProcessEntry> ordered;
    ordered.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
      if (alive[i]) ordered.push_back(entries[i]);
    SweepWatches(entries);
    return ordered;
  }

  // Which entries still run, unless another thread lists meanwhile (it may wait for the
  // table's file, which the caller holds): false then.
  bool TryAliveFlags(const std::vector<ProcessEntry>& entries, std::vector<char>* alive) {
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    if (!hold.owns_lock()) return false;
    *alive = AliveFlags(entries);
    return true;
  }

 private:
  struct Table {
    ino_t inode = 0;
    struct timespec changed = {};
    off_t size = -1;
    std::vector<ProcessEntry> entries;
  };
  struct Descriptor {
    uint64_t startTime;
    int fd;
  };

  // With lock_ held: one flag per entry, a watched process told by its descriptor (all of
  // them in one poll), any other one by /proc and then watched.
  std::vector<char> AliveFlags(const std::vector<ProcessEntry>& entries) {
    std::vector<char> alive(entries.size(), 0);
    std::vector<pollfd> polls;
    std::vector<size_t> watched;
    for (size_t i = 0; i < entries.size(); ++i) {
      const ProcessEntry& e = entries[i];
      auto watch = watches_.find(e.pid);
      if (watch != watches_.end() && watch->second.startTime == e.startTime) {
        polls.push_back({watch->second.fd, POLLIN, 0});
        watched.push_back(i);
      } else if (machine::Running(e)) {
        Watch(e);
        alive[i] = 1;
      }
    }
    if (!polls.empty() && ::poll(polls.data(), polls.size(), 0) < 0) {
      for (pollfd& p : polls) p.revents = 0;
    }
    for (size_t i = 0; i < polls.size(); ++i) {
      if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) Forget(entries[watched[i]].pid);
      else alive[watched[i]] = 1;
    }
    return alive;
  }

  const std::vector<ProcessEntry>& Entries(const std::string& path) {
    Table& table = tables_[path];
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      table = Table();
      return table.entries;
    }
    if (info.st_ino != table.inode || info.st_size != table.size || info.st_mtim.tv_sec != table.changed.tv_sec ||
        info.st_mtim.tv_nsec != table.changed.tv_nsec) {
      table.entries = Parse(TableFile(path).Read());
      table.inode = info.st_ino;
      table.size = info.st_size;
      table.changed = info.st_mtim;
    }
    return table.entries;
  }

  void Watch(const ProcessEntry& e) {
#ifdef SYS_pidfd_open
    if (watches_.size() >= MaxWatches() || watches_.count(e.pid)) return;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(e.pid), 0));
    if (fd < 0) return;
    // Still the same process once the descriptor is held.
    if (!machine::Running(e)) {
      ::close(fd);
      return;
    }
    watches_[e.pid] = {e.startTime, fd};
#endif
  }

  void Forget(uint32_t pid) {
    auto watch = watches_.find(pid);
    if (watch == watches_.end()) return;
    ::close(watch->second.fd);
    watches_.erase(watch);
  }

  void SweepWatches(const std::vector<ProcessEntry>& entries) {
    if (watches_.size() <= entries.size()) return;
    std::unordered_set<uint32_t> listed;
    for (const ProcessEntry& e : entries) listed.insert(e.pid);
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (listed.count(it->first)) {
        ++it;
      } else {
        ::close(it->second.fd);
        it = watches_.erase(it);
      }
    }
  }

  std::mutex lock_;
  std::map<std::string, Table> tables_;
  std::unordered_map<uint32_t, Descriptor> watches_;
};

ListCache& TheListCache() {
  static ListCache* cache = new ListCache;
  return *cache;
}

}  // namespace

ProcessTable::ProcessTable(const std::string& machineDirectory) : path_(machineDirectory + "/processes") {}

void ProcessTable::Add(ProcessEntry entry) const {
  if (entry.startTime == 0) entry.startTime = ProcessLauncher::StartTime(static_cast<pid_t>(entry.pid));
  TableFile(path_).Update([&](std::string& text) {
    const std::vector<ProcessEntry> entries = Parse(text);
    std::vector<char> alive;
    if (!TheListCache().TryAliveFlags(entries, &alive)) {
      for (const ProcessEntry& e : entries) alive.push_back(Running(e) ? 1 : 0);
    }
    std::vector<ProcessEntry> kept;
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].pid != entry.pid && alive[i]) kept.push_back(entries[i]);
    kept.push_back(entry);
    text = Format(kept);
    return true;
  });
}

std::vector<ProcessEntry> ProcessTable::List() const { return TheListCache().Running(path_); }

bool ProcessTable::Find(uint32_t pid, ProcessEntry* entry) const {
  for (const ProcessEntry& e : List()) {
    if (e.pid != pid) continue;
    *entry = e;
    return true;
  }
  return false;
}

std::string ProcessTable::FileName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace machine
