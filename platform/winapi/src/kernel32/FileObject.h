#pragma once
// An open file behind a HANDLE. The share modes of the open files of this process are
// enforced against each other as Windows enforces them.
#include "shared/KernelObject.h"

#include <sys/types.h>

#include <string>

namespace winapi {

class FileObject : public KernelObject {
 public:
  // Registers the open in the share table; false (and nothing registered) when an earlier
  // open of the same file conflicts with access or share.
  static bool Admit(dev_t device, ino_t inode, DWORD access, DWORD share);
  // True when nothing open in this process keeps the file from being deleted or renamed.
  static bool MayDelete(dev_t device, ino_t inode);

  // Takes over fd and an admitted share entry.
  FileObject(int fd, dev_t device, ino_t inode, DWORD access, DWORD share, std::string deletePath);
  ~FileObject() override;

  int Fd() const { return fd_; }
  bool CanRead() const;
  bool CanWrite() const;

 private:
  int fd_;
  dev_t device_;
  ino_t inode_;
  DWORD access_;
  DWORD share_;
  std::string deletePath_;  // FILE_FLAG_DELETE_ON_CLOSE
};

}  // namespace winapi
