#pragma once
// The processes of the machine, as a process snapshot lists them. Every process that the
// machine's launchers start (the control manager, CreateProcessAsUserW, the control API) is
// entered with its Windows image path, session and user; an entry whose process has ended
// is passed over and dropped at the next change.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace machine {

struct ProcessEntry {
  uint32_t pid = 0;
  uint32_t parentPid = 0;
  uint64_t startTime = 0;  // clock ticks since boot, to tell a reused pid
  uint32_t sessionId = 0;
  std::string imagePath;  // Windows path of the executable
  std::string user;       // "SYSTEM" for services
};

class ProcessTable {
 public:
  explicit ProcessTable(const std::string& machineDirectory);

  // Enters a started process (its start time is read here).
  void Add(ProcessEntry entry) const;
  // The processes that still run, in the order they were entered.
  std::vector<ProcessEntry> List() const;
  // The entry of a running process; false when it is not entered or has ended.
  bool Find(uint32_t pid, ProcessEntry* entry) const;

  // The file name of a Windows or Linux path (behind the last backslash or slash).
  static std::string FileName(const std::string& path);

 private:
  std::string path_;
};

}  // namespace machine
