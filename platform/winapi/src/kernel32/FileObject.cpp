/*
 * Wraps an open Linux file descriptor as a kernel object and ties it to an entry in the
 * machine-wide share table kept under the current machine directory. Callers use Admit and
 * MayDelete to check that table before opening or removing a file. The constructor then takes the
 * descriptor and the admitted entry. The destructor closes the descriptor, unlinks any
 * delete-on-close path and releases the entry.
 */
#include "kernel32/FileObject.h"

#include <machine/FileShareTable.h>
#include <machine/MachineDirectory.h>

#include <unistd.h>

namespace winapi {
namespace {

// GENERIC_ALL counts as both reading and writing, so an open with it passes both CanRead and
// CanWrite.
bool Reads(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA); }
bool Writes(DWORD access) {
  return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}

}  // namespace

uint64_t FileObject::Admit(dev_t device, ino_t inode, DWORD access, DWORD share) {
  return machine::FileShareTable(machine::MachineDirectory::Current()).Admit(device, inode, access, share);
}

bool FileObject::MayDelete(dev_t device, ino_t inode) {
  return machine::FileShareTable(machine::MachineDirectory::Current()).MayDelete(device, inode);
}

FileObject::FileObject(int fd, uint64_t shareEntry, DWORD access, std::string deletePath)
    : fd_(fd),
      shareEntry_(shareEntry),
      machineDirectory_(machine::MachineDirectory::Current()),
      access_(access),
      deletePath_(std::move(deletePath)) {}

FileObject::~FileObject() {
  ::close(fd_);
  // The path is unlinked only after the descriptor is closed, and an empty path means no
  // delete-on-close.
  if (!deletePath_.empty()) ::unlink(deletePath_.c_str());
  try {
    // Uses the directory captured at construction, so the release goes to the table that admitted
    // the entry even if the current machine directory has changed since.
    machine::FileShareTable(machineDirectory_).Release(shareEntry_);
  } catch (...) {
    // The entry stays until this process ends: a table that cannot be written keeps no change.
  }
}

bool FileObject::CanRead() const { return Reads(access_); }

bool FileObject::CanWrite() const { return Writes(access_); }

}  // namespace winapi
