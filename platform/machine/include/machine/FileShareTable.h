#pragma once
// The files that the machine's processes hold open, with the access and sharing each open
// asked for, so that share modes hold between processes as on Windows. An open of a process
// that has ended no longer counts.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace machine {

class FileShareTable {
 public:
  explicit FileShareTable(const std::string& machineDirectory);

  // Enters an open of the file; 0 (and nothing entered) when an open of any process
  // conflicts with access or share (Windows access and FILE_SHARE_* bits). The result names
  // the entry for Release.
  uint64_t Admit(uint64_t device, uint64_t inode, uint32_t access, uint32_t share) const;
  void Release(uint64_t entry) const;
  // True when no open of any process keeps the file from being deleted or renamed.
  bool MayDelete(uint64_t device, uint64_t inode) const;

 private:
  std::string path_;
};

}  // namespace machine
