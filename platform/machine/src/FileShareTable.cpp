/*
 * Keeps a machine-wide table of open files, so that Windows share modes hold between the processes
 * of one machine. Each entry records a file's device and inode, the access it was opened with, the
 * sharing it allows, and the pid and start time of the process that holds it. Admit adds an entry
 * through a read-modify-write of the table file, but refuses it when the new open conflicts with a
 * live entry on the same file. Release removes an entry, and MayDelete asks whether every live
 * entry on a file allows deletion. Entries of processes that have ended are dropped whenever the
 * table is rewritten.
 */
#include <machine/FileShareTable.h>

#include <machine/ProcessLauncher.h>
#include <machine/StateFile.h>

#include "FieldText.h"

#include <unistd.h>

#include <atomic>
#include <sstream>
#include <vector>

namespace machine {
namespace {

// Access bits as Windows numbers them.
constexpr uint32_t kReadData = 0x0001, kWriteData = 0x0002, kAppendData = 0x0004, kDelete = 0x00010000,
                   kGenericAll = 0x10000000, kGenericWrite = 0x40000000, kGenericRead = 0x80000000;
constexpr uint32_t kShareRead = 1, kShareWrite = 2, kShareDelete = 4;

struct Open {
  uint64_t id;
  uint64_t device;
  uint64_t inode;
  uint32_t access;
  uint32_t share;
  uint32_t pid;
  uint64_t startTime;
};

bool Reads(uint32_t access) { return access & (kGenericRead | kGenericAll | kReadData); }
bool Writes(uint32_t access) { return access & (kGenericWrite | kGenericAll | kWriteData | kAppendData); }
bool Deletes(uint32_t access) { return access & (kDelete | kGenericAll); }

// True when an open with this access would be refused by an open sharing only these bits; for
// example, kGenericRead against share kShareWrite denies, because it reads while read is not
// shared.
bool Denies(uint32_t access, uint32_t share) {
  return (Reads(access) && !(share & kShareRead)) || (Writes(access) && !(share & kShareWrite)) ||
         (Deletes(access) && !(share & kShareDelete));
}

// Each line holds seven numbers in the order Format writes them; fields.End() closes the line
// after the seventh.
std::vector<Open> Parse(const std::string& text) {
  std::vector<Open> opens;
  ForEachLine(text, [&](const std::string& line) {
    FieldLine fields(line);
    Open o;
    o.id = fields.Number<uint64_t>();
    o.device = fields.Number<uint64_t>();
    o.inode = fields.Number<uint64_t>();
    o.access = fields.Number<uint32_t>();
    o.share = fields.Number<uint32_t>();
    o.pid = fields.Number<uint32_t>();
    o.startTime = fields.Number<uint64_t>();
    fields.End();
    opens.push_back(o);
  });
  return opens;
}

StateFile TableFile(const std::string& path) {
  // The check given to StateFile only parses the text, so a file that does not parse as the table
  // is rejected.
  return StateFile(path, StateFile::kVolatile, [](const std::string& text) { Parse(text); });
}

std::string Format(const std::vector<Open>& opens) {
  std::ostringstream out;
  for (const Open& o : opens)
    out << o.id << ' ' << o.device << ' ' << o.inode << ' ' << o.access << ' ' << o.share << ' ' << o.pid << ' '
        << o.startTime << '\n';
  return out.str();
}

uint64_t OwnStartTime() {
  // Computed once per process and then reused by every call.
  static const uint64_t start = ProcessLauncher::StartTime(::getpid());
  return start;
}

// An entry with this process's own pid counts as live only if it also has this process's start
// time, so an entry left by an earlier process that had the same pid is treated as dead.
bool Live(const Open& o) {
  if (o.pid == static_cast<uint32_t>(::getpid())) return o.startTime == OwnStartTime();
  return ProcessLauncher::Alive(static_cast<pid_t>(o.pid), o.startTime);
}

// Ids unique within the machine: the pid in the high bits, a counter below.
uint64_t NextId() {
  static std::atomic<uint32_t> counter{0};
  // A pid is never 0, so an id is never 0, which leaves 0 free for Admit to mean refused.
  return (static_cast<uint64_t>(::getpid()) << 32) | ++counter;
}

}  // namespace

FileShareTable::FileShareTable(const std::string& machineDirectory) : path_(machineDirectory + "/open-files") {}

// Returns the new entry's id, or 0 when the open is refused; on refusal the update callback
// returns false before NextId runs.
uint64_t FileShareTable::Admit(uint64_t device, uint64_t inode, uint32_t access, uint32_t share) const {
  uint64_t admitted = 0;
  TableFile(path_).Update([&](std::string& text) {
    std::vector<Open> kept;
    for (const Open& o : Parse(text)) {
      if (!Live(o)) continue;
      // Checks conflicts in both directions: the existing open's access against the new share, and
      // the new access against the existing open's share.
      if (o.device == device && o.inode == inode && (Denies(o.access, share) || Denies(access, o.share)))
        return false;
      kept.push_back(o);
    }
    admitted = NextId();
    kept.push_back({admitted, device, inode, access, share, static_cast<uint32_t>(::getpid()), OwnStartTime()});
    text = Format(kept);
    return true;
  });
  return admitted;
}

// Also drops dead entries, and an id that is not in the table just leaves the live entries in
// place.
void FileShareTable::Release(uint64_t entry) const {
  TableFile(path_).Update([&](std::string& text) {
    std::vector<Open> kept;
    for (const Open& o : Parse(text))
      if (o.id != entry && Live(o)) kept.push_back(o);
    text = Format(kept);
    return true;
  });
}

// A plain read with no rewrite: dead entries are skipped but stay in the file.
bool FileShareTable::MayDelete(uint64_t device, uint64_t inode) const {
  for (const Open& o : Parse(TableFile(path_).Read()))
    if (o.device == device && o.inode == inode && !(o.share & kShareDelete) && Live(o)) return false;
  return true;
}

}  // namespace machine
