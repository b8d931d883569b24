// The camera's frame buffer: a file of the machine mapped by the writer and by readers. A
// sequence number (odd while a frame is written) lets a reader in another process see a
// whole frame without a lock; the writer's frame is one memcpy.
#include <machine/DeviceStack.h>

#include <machine/FileLock.h>

#include "DeviceErrors.h"
#include "DeviceState.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace machine {
namespace {

// Written at offset 0 by SetPresent, with the present flag after it.
constexpr uint32_t kMagic = 0x4D524656;  // "VFRM"
// The header ends at kRecordAt plus 24, which is 64, so it fits in 128 bytes, and the frame's
// bytes begin at kHeader.
constexpr size_t kHeader = 128;
constexpr size_t kPresentAt = 4;
constexpr size_t kSequenceAt = 8;
constexpr size_t kCountAt = 16;
constexpr size_t kTimeAt = 24;
constexpr size_t kLengthAt = 32;
constexpr size_t kRecordAt = 40;
// A file that grows is made large enough for the frame, rounded up to whole MiB steps above the
// header.
constexpr size_t kGrowStep = 1 << 20;

std::string FramePath(const std::string& directory, uint32_t serial) {
  return DeviceStateFile(directory).DataDirectory() + "/" + std::to_string(serial) + ".frame";
}

// Orders the frame's bytes against the sequence number. ThreadSanitizer has no thread
// fences, and it runs on x86-64 only, where stores and loads keep their order by themselves.
inline void FrameFence(int order) {
#if defined(__SANITIZE_THREAD__)
  __atomic_signal_fence(order);
#else
  __atomic_thread_fence(order);
#endif
}

template <class T>
T* At(uint8_t* base, size_t offset) {
  return reinterpret_cast<T*>(base + offset);
}

}  // namespace

FrameBuffer::FrameBuffer(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

FrameBuffer::~FrameBuffer() {
  if (base_) ::munmap(base_, mapped_);
  if (fd_ >= 0) ::close(fd_);
}

// Returns one writer per path for the whole process, or nullptr when the file cannot be opened or
// mapped; a failed writer is not cached, so a later call tries again.
FrameBuffer* FrameBuffer::Writer(const std::string& directory, uint32_t serial) {
  // Allocated once and never freed, so the cache stays usable up to the end of the process.
  static std::mutex* lock = new std::mutex;
  static auto* writers = new std::map<std::string, std::unique_ptr<FrameBuffer>>;
  std::string path = FramePath(directory, serial);
  std::lock_guard<std::mutex> hold(*lock);
  auto it = writers->find(path);
  if (it != writers->end()) return it->second.get();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;  // the camera was never installed
  std::unique_ptr<FrameBuffer> writer(new FrameBuffer(path, fd));
  struct stat info;
  if (::fstat(fd, &info) != 0 || !writer->Map(static_cast<size_t>(info.st_size))) return nullptr;
  FrameBuffer* made = writer.get();
  (*writers)[path] = std::move(writer);
  return made;
}

// Maps the new size before unmapping the old mapping, so a failed mmap leaves the previous mapping
// in use.
bool FrameBuffer::Map(size_t size) {
  if (size < kHeader) return false;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (mapped == MAP_FAILED) return false;
  if (base_) ::munmap(base_, mapped_);
  base_ = static_cast<uint8_t*>(mapped);
  mapped_ = size;
  return true;
}

uint32_t FrameBuffer::Write(const void* data, uint32_t length, int64_t timestamp, const uint8_t record[24]) {
  if (__atomic_load_n(At<uint32_t>(base_, kPresentAt), __ATOMIC_ACQUIRE) == 0) return device_error::kDeviceNotConnected;
  // The frame does not fit the current mapping, and the lock keeps two writers from growing the
  // file at once.
  if (kHeader + length > mapped_) {
    FileLock hold(path_ + ".lock", FileLock::kExclusive);
    struct stat info;
    // The file is stat'ed again under the lock, because another writer may already have grown it.
    if (::fstat(fd_, &info) != 0) return device_error::kDeviceNotConnected;
    size_t size = static_cast<size_t>(info.st_size);
    if (size < kHeader + length) {
      // For example, a length of 1,500,000 rounds up to two steps, which gives a file of 128 +
      // 2,097,152 bytes.
      size = kHeader + (length + kGrowStep - 1) / kGrowStep * kGrowStep;
      if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return device_error::kInsufficientBuffer;
    }
    if (!Map(size)) return device_error::kInsufficientBuffer;
  }
  uint64_t* sequence = At<uint64_t>(base_, kSequenceAt);
  // Setting the low bit makes the sequence odd; for example 4 becomes 5 while the frame is written
  // and 6 after it. A sequence that is already odd stays as it is.
  uint64_t begun = __atomic_load_n(sequence, __ATOMIC_RELAXED) | 1;
  __atomic_store_n(sequence, begun, __ATOMIC_RELAXED);
  // Keeps the odd sequence ahead of the frame's bytes for any reader.
  FrameFence(__ATOMIC_RELEASE);
  std::memcpy(base_ + kHeader, data, length);
  *At<uint64_t>(base_, kCountAt) += 1;
  std::memcpy(base_ + kTimeAt, &timestamp, sizeof timestamp);
  std::memcpy(base_ + kLengthAt, &length, sizeof length);
  std::memcpy(base_ + kRecordAt, record, 24);
  // The release store publishes the data and the header fields together with the even sequence.
  __atomic_store_n(sequence, begun + 1, __ATOMIC_RELEASE);
  return device_error::kSuccess;
}

// Creates the file when it is missing and extends it to the header size, so that a writer can map
// it afterwards.
void FrameBuffer::SetPresent(const std::string& directory, uint32_t serial, bool present) {
  std::string path = FramePath(directory, serial);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat info;
  if (::fstat(fd, &info) == 0 && info.st_size < static_cast<off_t>(kHeader) && ::ftruncate(fd, kHeader) != 0) {
    ::close(fd);
    return;
  }
  uint32_t head[2] = {kMagic, present ? 1u : 0u};
  if (::pwrite(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
    // an unmarked buffer reads as absent
  }
  ::close(fd);
}

namespace {

// kGrown means the stored length reaches past this mapping, so the file must be mapped again at
// its new size.
enum class ReadOutcome { kWhole, kTorn, kGrown, kMissing };

// One attempt on one mapping of the buffer.
ReadOutcome ReadMapped(const uint8_t* base, size_t size, CameraFrame* frame) {
  uint64_t before = __atomic_load_n(reinterpret_cast<const uint64_t*>(base + kSequenceAt), __ATOMIC_ACQUIRE);
  if (before & 1) return ReadOutcome::kTorn;
  uint32_t length;
  std::memcpy(&length, base + kLengthAt, 4);
  // The length is checked against the mapped size before any copy, so a frame written after a
  // growth is never read past the mapping's end.
  if (kHeader + length > size) return ReadOutcome::kGrown;
  std::memcpy(&frame->frameCount, base + kCountAt, 8);
  std::memcpy(&frame->timestamp, base + kTimeAt, 8);
  frame->record.assign(base + kRecordAt, base + kRecordAt + 24);
  frame->data.assign(base + kHeader, base + kHeader + length);
  // Keeps the copies ahead of the second read of the sequence, which must match the first for the
  // frame to be whole.
  FrameFence(__ATOMIC_ACQUIRE);
  bool same = __atomic_load_n(reinterpret_cast<const uint64_t*>(base + kSequenceAt), __ATOMIC_RELAXED) == before;
  return same ? ReadOutcome::kWhole : ReadOutcome::kTorn;
}

ReadOutcome ReadOnce(const std::string& path, CameraFrame* frame) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadOutcome::kMissing;
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kHeader)) {
    ::close(fd);
    return ReadOutcome::kMissing;
  }
  size_t size = static_cast<size_t>(info.st_size);
  // The mapping stays valid after the descriptor is closed.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return ReadOutcome::kMissing;
  ReadOutcome outcome = ReadOutcome::kTorn;
  // Retries on the same mapping while a write is under way, yielding between attempts, at most
  // 1000 times.
  for (int attempt = 0; attempt < 1000 && outcome == ReadOutcome::kTorn; ++attempt) {
    outcome = ReadMapped(static_cast<const uint8_t*>(mapped), size, frame);
    if (outcome == ReadOutcome::kTorn) std::this_thread::yield();
  }
  ::munmap(mapped, size);
  return outcome;
}

}  // namespace

// Maps the file afresh for each attempt, so a file that grew is seen at its new size. Returns
// false for a missing file, for a buffer with no frame written yet (frameCount 0), or after 100
// attempts that were torn or grew.
bool FrameBuffer::Read(const std::string& directory, uint32_t serial, CameraFrame* frame) {
  std::string path = FramePath(directory, serial);
  for (int attempt = 0; attempt < 100; ++attempt) {
    ReadOutcome outcome = ReadOnce(path, frame);
    if (outcome == ReadOutcome::kWhole) return frame->frameCount > 0;
    if (outcome == ReadOutcome::kMissing) return false;
  }
  return false;
}

}  // namespace machine
