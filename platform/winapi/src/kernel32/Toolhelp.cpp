// Process snapshots: the processes of the machine, the caller first when no launcher of the
// machine entered it.
#include <windows.h>
#include <tlhelp32.h>

#include "shared/StoreFailures.h"
#include "shared/KernelObject.h"
#include "shared/TextConversion.h"

#include <machine/MachineDirectory.h>
#include <machine/ProcessTable.h>

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

// What a snapshot keeps of a process; the caller's record is filled from it.
struct Listed {
  uint32_t pid;
  uint32_t parent;
  std::string image;
};

// Holds the list taken at creation, so later changes to the process table are not seen. next is
// the index the following Step hands out.
class SnapshotObject : public winapi::KernelObject {
 public:
  std::vector<Listed> processes;
  size_t next = 0;
};

// The entry is zeroed first, so szExeFile stays terminated after at most MAX_PATH - 1 characters
// are copied. Only the file-name part of the image path is kept, and the thread count and priority
// are fixed.
void Describe(const Listed& process, PROCESSENTRY32W* entry) {
  *entry = {};
  entry->dwSize = sizeof *entry;
  entry->th32ProcessID = process.pid;
  entry->th32ParentProcessID = process.parent;
  entry->cntThreads = 1;
  entry->pcPriClassBase = 8;  // normal priority
  std::wstring name = winapi::ToWide(machine::ProcessTable::FileName(process.image));
  size_t length = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
  std::wmemcpy(entry->szExeFile, name.c_str(), length);
}

// Returns an empty string when readlink fails.
std::string OwnExecutable() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// Process32FirstW rewinds to index 0. Both calls then fill the next entry and advance; past the
// end they fail with ERROR_NO_MORE_FILES. A dwSize smaller than PROCESSENTRY32W fails with
// ERROR_BAD_LENGTH.
BOOL Step(HANDLE hSnapshot, LPPROCESSENTRY32W lppe, bool first) {
  auto snapshot = winapi::LookupHandleAs<SnapshotObject>(hSnapshot);
  if (!snapshot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lppe || lppe->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (first) snapshot->next = 0;
  if (snapshot->next >= snapshot->processes.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  Describe(snapshot->processes[snapshot->next++], lppe);
  return TRUE;
}

}  // namespace

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) try {
  // Other flags may accompany TH32CS_SNAPPROCESS, and th32ProcessID is not used.
  if (!(dwFlags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // only process lists are offered
    return INVALID_HANDLE_VALUE;
  }
  auto snapshot = std::make_shared<SnapshotObject>();
  std::vector<machine::ProcessEntry> listed = machine::ProcessTable(machine::MachineDirectory::Current()).List();
  uint32_t self = static_cast<uint32_t>(::getpid());
  bool selfListed = std::any_of(listed.begin(), listed.end(), [&](const machine::ProcessEntry& e) { return e.pid == self; });
  snapshot->processes.reserve(listed.size() + 1);
  // The caller is added first only when the process table lacks it, with its parent from getppid
  // and its own executable path. The reserve leaves room for that extra entry.
  if (!selfListed) snapshot->processes.push_back({self, static_cast<uint32_t>(::getppid()), OwnExecutable()});
  for (const machine::ProcessEntry& e : listed) snapshot->processes.push_back({e.pid, e.parentPid, e.imagePath});
  return winapi::InsertHandle(snapshot);
} catch (...) {
  SetLastError(winapi::CurrentFailureCode());
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return Step(hSnapshot, lppe, true); }

BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return Step(hSnapshot, lppe, false); }
