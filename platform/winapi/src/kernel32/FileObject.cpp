#include "kernel32/FileObject.h"

#include <unistd.h>

#include <list>
#include <mutex>

namespace winapi {
namespace {

struct OpenEntry {
  dev_t device;
  ino_t inode;
  DWORD access;
  DWORD share;
};

struct ShareTable {
  std::mutex lock;
  std::list<OpenEntry> entries;
};

ShareTable& TheShareTable() {
  static ShareTable* table = new ShareTable;
  return *table;
}

bool Reads(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA); }
bool Writes(DWORD access) {
  return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}
bool Deletes(DWORD access) { return access & (DELETE | GENERIC_ALL); }

// Either open denies what the other asks for.
bool Conflicts(DWORD accessA, DWORD shareA, DWORD accessB, DWORD shareB) {
  auto denies = [](DWORD access, DWORD share) {
    return (Reads(access) && !(share & FILE_SHARE_READ)) || (Writes(access) && !(share & FILE_SHARE_WRITE)) ||
           (Deletes(access) && !(share & FILE_SHARE_DELETE));
  };
  return denies(accessA, shareB) || denies(accessB, shareA);
}

}  // namespace

bool FileObject::Admit(dev_t device, ino_t inode, DWORD access, DWORD share) {
  ShareTable& table = TheShareTable();
  std::lock_guard<std::mutex> hold(table.lock);
  for (const OpenEntry& entry : table.entries)
    if (entry.device == device && entry.inode == inode && Conflicts(entry.access, entry.share, access, share))
      return false;
  table.entries.push_back({device, inode, access, share});
  return true;
}

bool FileObject::MayDelete(dev_t device, ino_t inode) {
  ShareTable& table = TheShareTable();
  std::lock_guard<std::mutex> hold(table.lock);
  for (const OpenEntry& entry : table.entries)
    if (entry.device == device && entry.inode == inode && !(entry.share & FILE_SHARE_DELETE)) return false;
  return true;
}

FileObject::FileObject(int fd, dev_t device, ino_t inode, DWORD access, DWORD share, std::string deletePath)
    : fd_(fd), device_(device), inode_(inode), access_(access), share_(share), deletePath_(std::move(deletePath)) {}

FileObject::~FileObject() {
  ::close(fd_);
  if (!deletePath_.empty()) ::unlink(deletePath_.c_str());
  ShareTable& table = TheShareTable();
  std::lock_guard<std::mutex> hold(table.lock);
  for (auto it = table.entries.begin(); it != table.entries.end(); ++it) {
    if (it->device == device_ && it->inode == inode_ && it->access == access_ && it->share == share_) {
      table.entries.erase(it);
      break;
    }
  }
}

bool FileObject::CanRead() const { return Reads(access_); }

bool FileObject::CanWrite() const { return Writes(access_); }

}  // namespace winapi
