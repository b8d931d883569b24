#include "shared/UserBuffer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace winapi {
namespace {

constexpr size_t kProbesPerCall = 512;

// The kernel's description of the mapping that covers an address: the PROCMAP_QUERY ioctl on
// /proc/self/maps (Linux 6.11 on). A probe then costs one query per mapping the range spans,
// where a byte read through the kernel costs one page pinned per page of a large frame.
struct MappingQuery {
  uint64_t size;
  uint64_t query_flags;
  uint64_t query_addr;
  uint64_t vma_start;
  uint64_t vma_end;
  uint64_t vma_flags;
  uint64_t vma_page_size;
  uint64_t vma_offset;
  uint64_t inode;
  uint32_t dev_major;
  uint32_t dev_minor;
  uint32_t vma_name_size;
  uint32_t build_id_size;
  uint64_t vma_name_addr;
  uint64_t build_id_addr;
};
static_assert(sizeof(MappingQuery) == 104, "the kernel's record");
constexpr unsigned long kQueryMapping = 0xC0686611;  // _IOWR('f', 17, 104 bytes)
constexpr uint64_t kMappingReadable = 0x01;
constexpr uint64_t kMappingWritable = 0x02;

enum class Verdict { kAccessible, kInaccessible, kUnknown };

// Walks the mappings from the range's first byte to its last; kUnknown where the kernel has
// no such query, and the byte probes decide.
Verdict QueryMappings(uintptr_t begin, uintptr_t last, bool write) {
  int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return Verdict::kUnknown;
  Verdict verdict = Verdict::kAccessible;
  for (uintptr_t at = begin;;) {
    MappingQuery query{};
    query.size = sizeof query;
    query.query_addr = at;
    if (::ioctl(maps, kQueryMapping, &query) != 0) {
      verdict = errno == ENOENT ? Verdict::kInaccessible : Verdict::kUnknown;
      break;
    }
    const bool allowed = (query.vma_flags & kMappingReadable) && (!write || (query.vma_flags & kMappingWritable));
    if (!allowed || query.vma_start > at) {
      verdict = Verdict::kInaccessible;
      break;
    }
    if (query.vma_end == 0 || query.vma_end - 1 >= last) break;
    at = query.vma_end;
  }
  ::close(maps);
  return verdict;
}

size_t PageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// One byte of every page the range touches; the kernel checks each address as it copies
// (EFAULT), so an unmapped or protected page fails the probe without a fault here.
std::vector<uintptr_t> ProbeAddresses(const void* buffer, size_t length) {
  std::vector<uintptr_t> addresses;
  uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
  uintptr_t last = begin + length - 1;
  addresses.push_back(begin);
  for (uintptr_t page = (begin / PageSize() + 1) * PageSize(); page <= last && page > begin; page += PageSize())
    addresses.push_back(page);
  if (addresses.back() != last) addresses.push_back(last);
  return addresses;
}

// The same through a pipe, where the process may not use process_vm_readv (a seccomp
// filter): write() from an unreadable and read() into an unwritable address fail with EFAULT.
bool ProbeThroughPipe(const std::vector<uintptr_t>& addresses, bool writeBack) {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  bool ok = true;
  for (uintptr_t address : addresses) {
    unsigned char byte = 0;
    void* at = reinterpret_cast<void*>(address);
    ok = ::write(ends[1], at, 1) == 1 && ::read(ends[0], &byte, 1) == 1;
    if (ok && writeBack) ok = ::write(ends[1], &byte, 1) == 1 && ::read(ends[0], at, 1) == 1;
    if (!ok) break;
  }
  ::close(ends[0]);
  ::close(ends[1]);
  return ok;
}

// Reads (and with writeBack writes again, unchanged) one byte at each address.
bool ProbeBytes(const std::vector<uintptr_t>& addresses, bool writeBack) {
  std::vector<unsigned char> bytes(kProbesPerCall);
  std::vector<iovec> local(kProbesPerCall), remote(kProbesPerCall);
  for (size_t done = 0; done < addresses.size(); done += kProbesPerCall) {
    size_t count = std::min(kProbesPerCall, addresses.size() - done);
    for (size_t i = 0; i < count; ++i) {
      local[i] = {&bytes[i], 1};
      remote[i] = {reinterpret_cast<void*>(addresses[done + i]), 1};
    }
    ssize_t read = ::process_vm_readv(::getpid(), local.data(), count, remote.data(), count, 0);
    if (read < 0 && (errno == ENOSYS || errno == EPERM)) return ProbeThroughPipe(addresses, writeBack);
    if (read != static_cast<ssize_t>(count)) return false;
    if (writeBack &&
        ::process_vm_writev(::getpid(), local.data(), count, remote.data(), count, 0) != static_cast<ssize_t>(count))
      return false;
  }
  return true;
}

bool Probe(const void* buffer, size_t length, bool write) {
  if (length == 0) return true;
  uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
  if (begin == 0 || begin + length < begin) return false;
  Verdict verdict = QueryMappings(begin, begin + length - 1, write);
  if (verdict != Verdict::kUnknown) return verdict == Verdict::kAccessible;
  return ProbeBytes(ProbeAddresses(buffer, length), write);
}

}  // namespace

bool BufferReadable(const void* buffer, size_t length) { return Probe(buffer, length, false); }

bool BufferWritable(void* buffer, size_t length) { return Probe(buffer, length, true); }

}  // namespace winapi
