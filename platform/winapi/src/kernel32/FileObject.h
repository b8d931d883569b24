#pragma once
// An open file behind a HANDLE. The share modes of the open files of every process of the
// machine are enforced against each other as Windows enforces them.
#include "shared/KernelObject.h"

#include <sys/types.h>

#include <string>

namespace winapi {

class FileObject : public KernelObject {
 public:
  // Registers the open in the machine's share table; 0 (and nothing registered) when an
  // earlier open of the same file conflicts with access or share.
  static uint64_t Admit(dev_t device, ino_t inode, DWORD access, DWORD share);
  // True when nothing open on the machine keeps the file from being deleted or renamed.
  static bool MayDelete(dev_t device, ino_t inode);

  // Takes over fd and an admitted share entry.
  FileObject(int fd, uint64_t shareEntry, DWORD access, std::string deletePath);
  ~FileObject() override;

  int Fd() const { return fd_; }
  bool CanRead() const;
  bool CanWrite() const;

 private:
  int fd_;
  uint64_t shareEntry_;
  std::string machineDirectory_;  // where the share entry lives
  DWORD access_;
  std::string deletePath_;  // FILE_FLAG_DELETE_ON_CLOSE
};

}  // namespace winapi
