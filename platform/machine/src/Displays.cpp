/*
 * Keeps the machine's display list in a durable text state file, displays.txt in the machine
 * directory, and keeps each display's current picture in a memory-mapped surface file in its
 * displays folder. Every change goes through UpdateStore. It parses the whole file inside
 * StateFile::Update, lets a lambda edit the parsed Store, writes it back with Serialize, and
 * afterwards unlinks the surface files that no record names any more. QueueFrame writes a picture
 * into one of three slots of the current mode's surface and records the slot and its sequence
 * number. Snapshot reads the store and returns a FrameSource that copies that slot and checks its
 * sequence number, or a cached test picture when the mode has no queued picture yet.
 */
#include <machine/Displays.h>

#include <machine/MachineDirectory.h>
#include <machine/Png.h>
#include <machine/StateFile.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "StateRecord.h"

namespace machine {
namespace {

// A display with the counters and the file of what it shows, as the state file keeps it.
struct DisplayRecord {
  Display display;
  DisplayUpdates updates;
  std::wstring frame;      // surface file in the frames folder; empty: the test picture
  uint32_t slot = 0;       // the surface slot holding the current picture
  uint64_t sequence = 0;   // that slot's sequence number for it
};

// The whole state file: every display in file order, plus the two counters that give a new display
// its monitor id and its default device-name number.
struct Store {
  std::vector<DisplayRecord> displays;
  // Parse requires this to be above every monitor in the file, so a monitor id taken from it is
  // never already in use.
  uint64_t nextMonitor = Displays::kFirstMonitor;
  // Suffix of the next default device name; Replace restarts it at 1 and Add raises it to at least
  // the display count plus one.
  uint32_t nextNumber = 1;
};

struct Flat {
  // RecordField holds members of one struct, so the record is flattened for the file.
  std::wstring name, frame;
  uint64_t monitor = 0, generation = 0, updates = 0, pictures = 0, pointers = 0;
  uint64_t presentTime = 0, pointerTime = 0;
  int32_t left = 0, top = 0, pointerX = 0, pointerY = 0;
  uint32_t width = 0, height = 0, format = 0, refresh = 0, rotation = 0;
  bool attached = false, pointerVisible = true;
  uint32_t slot = 0;
  uint64_t sequence = 0;
};

// One table maps each key of a display line to its Flat member, and both ToRecord and FromRecord
// use it. A new field therefore needs an entry here and in Flatten and Unflatten to be written and
// read back. The static local is built once, on first use.
const std::vector<RecordField<Flat>>& FlatFields() {
  static const std::vector<RecordField<Flat>> fields = {
      {"name", &Flat::name},          {"monitor", &Flat::monitor},       {"left", &Flat::left},
      {"top", &Flat::top},            {"width", &Flat::width},           {"height", &Flat::height},
      {"format", &Flat::format},      {"refresh", &Flat::refresh},       {"rotation", &Flat::rotation},
      {"attached", &Flat::attached},  {"generation", &Flat::generation}, {"updates", &Flat::updates},
      {"pictures", &Flat::pictures},  {"pointers", &Flat::pointers},     {"present", &Flat::presentTime},
      {"pointerTime", &Flat::pointerTime}, {"pointerX", &Flat::pointerX}, {"pointerY", &Flat::pointerY},
      {"pointerVisible", &Flat::pointerVisible}, {"frame", &Flat::frame}, {"slot", &Flat::slot},
      {"sequence", &Flat::sequence},
  };
  return fields;
}

Flat Flatten(const DisplayRecord& r) {
  Flat f;
  f.name = r.display.deviceName;
  f.monitor = r.display.monitor;
  f.left = r.display.left;
  f.top = r.display.top;
  f.width = r.display.width;
  f.height = r.display.height;
  f.format = r.display.format;
  f.refresh = r.display.refreshRate;
  f.rotation = r.display.rotation;
  f.attached = r.display.attached;
  f.generation = r.display.modeGeneration;
  f.updates = r.updates.updates;
  f.pictures = r.updates.pictures;
  f.pointers = r.updates.pointers;
  // Signed tick counts are stored as uint64_t; the cast back in Unflatten restores the same bit
  // pattern.
  f.presentTime = static_cast<uint64_t>(r.updates.lastPresentTime);
  f.pointerTime = static_cast<uint64_t>(r.updates.lastPointerTime);
  f.pointerX = r.updates.pointerX;
  f.pointerY = r.updates.pointerY;
  f.pointerVisible = r.updates.pointerVisible;
  f.frame = r.frame;
  f.slot = r.slot;
  f.sequence = r.sequence;
  return f;
}

DisplayRecord Unflatten(const Flat& f) {
  DisplayRecord r;
  r.display.deviceName = f.name;
  r.display.monitor = f.monitor;
  r.display.left = f.left;
  r.display.top = f.top;
  r.display.width = f.width;
  r.display.height = f.height;
  r.display.format = f.format;
  r.display.refreshRate = f.refresh;
  r.display.rotation = f.rotation;
  r.display.attached = f.attached;
  r.display.modeGeneration = f.generation;
  r.updates.updates = f.updates;
  r.updates.pictures = f.pictures;
  r.updates.pointers = f.pointers;
  r.updates.lastPresentTime = static_cast<int64_t>(f.presentTime);
  r.updates.lastPointerTime = static_cast<int64_t>(f.pointerTime);
  r.updates.pointerX = f.pointerX;
  r.updates.pointerY = f.pointerY;
  r.updates.pointerVisible = f.pointerVisible;
  r.frame = f.frame;
  r.slot = f.slot;
  r.sequence = f.sequence;
  return r;
}

// Performance-counter ticks of 100 ns on the monotonic clock.
int64_t Ticks() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Nanoseconds divided by 100, truncating: 1,234,567 ns since the clock's epoch gives 12,345
  // ticks.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

bool SupportedMode(uint32_t width, uint32_t height, uint32_t format) {
  // Each side must be between 1 and 16384, and the format must have a known pixel size
  // (BytesPerPixel returns 0 for any other). The largest mode at 4 bytes per pixel needs
  // 1,073,741,824 bytes per slot.
  return width > 0 && height > 0 && width <= 16384 && height <= 16384 && BytesPerPixel(format) != 0;
}

// A new mode shows its test picture as a first update.
void StartMode(DisplayRecord& record) {
  // With no frame, Snapshot serves the test picture and the next QueueFrame starts at slot 0. The
  // old surface name also leaves the record, so UpdateStore unlinks that file after the change.
  record.frame.clear();
  // A new generation also gives the next queued picture a new surface file name, and that file is
  // sized for the new mode.
  ++record.display.modeGeneration;
  ++record.updates.updates;
  ++record.updates.pictures;
  record.updates.lastPresentTime = Ticks();
}

DisplayRecord NewDisplay(Display display, Store& store) {
  // Monitor 0 asks for a fresh id. nextMonitor is then kept above whatever id was used: with
  // nextMonitor 3, a display given monitor 7 leaves it at 8.
  if (display.monitor == 0) display.monitor = store.nextMonitor;
  store.nextMonitor = std::max(store.nextMonitor, display.monitor + 1);
  if (display.deviceName.empty()) display.deviceName = L"\\\\.\\DISPLAY" + std::to_wstring(store.nextNumber++);
  DisplayRecord record;
  record.display = display;
  // The generation starts at 0 so that StartMode makes a new display's first mode generation 1.
  record.display.modeGeneration = 0;
  // The pointer starts at the centre: a 1920 x 1080 display puts it at 960, 540.
  record.updates.pointerX = static_cast<int32_t>(display.width / 2);
  record.updates.pointerY = static_cast<int32_t>(display.height / 2);
  StartMode(record);
  return record;
}

Store DefaultStore() {
  Store store;
  // An empty state file stands for one display built from Display{} with an assigned monitor and
  // device name.
  store.displays.push_back(NewDisplay(Display{}, store));
  return store;
}

std::string Serialize(const Store& store) {
  std::ostringstream out;
  // The first line holds the two counters; one line per display follows in store order, and Parse
  // reads them back in that order.
  out << "next\tmonitor=" << store.nextMonitor << "\tnumber=" << store.nextNumber << "\n";
  for (const auto& record : store.displays) out << ToRecord("display", Flatten(record), FlatFields()).Text() << "\n";
  return out.str();
}

// A frame names a file of the frames folder, which a change may delete.
bool PlainFileName(const std::wstring& name) {
  // The frame is joined to the frames folder path for unlink and open, so a name with '/' or a dot
  // entry would name something other than a file directly in that folder. An empty name passes; it
  // means the test picture.
  return name.find(L'/') == std::wstring::npos && name != L"." && name != L"..";
}

Store Parse(const std::string& text) {
  // Only a wholly empty text gives the default display. A text holding only a next line gives a
  // store with no displays.
  if (text.empty()) return DefaultStore();
  Store store;
  bool nextSeen = false;
  std::set<uint64_t> monitors;
  ForEachRecord(text, [&](const StateRecord& record) {
    if (record.kind == "next") {
      record.OnlyKeys({"monitor", "number"});
      // Without a next line the counters keep their Store defaults.
      if (nextSeen) throw StoreDamage("next given twice");
      nextSeen = true;
      store.nextMonitor = record.Get<uint64_t>("monitor", Displays::kFirstMonitor);
      store.nextNumber = record.Get<uint32_t>("number", 1);
    } else if (record.kind == "display") {
      store.displays.push_back(Unflatten(FromRecord(record, FlatFields())));
      const DisplayRecord& display = store.displays.back();
      // Monitor ids must be unique, because FindRecord returns the first match and every lookup
      // goes by monitor.
      if (!monitors.insert(display.display.monitor).second) throw StoreDamage("a monitor given twice");
      if (!PlainFileName(display.frame)) throw StoreDamage("a frame that is not a file name");
    } else {
      throw StoreDamage("a record of no known kind: " + record.kind);
    }
  });
  // Checked after all lines, since the next line may come anywhere: monitors 4 and 5 with next
  // monitor 5 throw.
  for (uint64_t monitor : monitors)
    if (monitor >= store.nextMonitor) throw StoreDamage("the next monitor is not above every monitor");
  return store;
}

// Copies each wide character into a char, which keeps ASCII names such as the surface names
// QueueFrame builds unchanged.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A display's surface: a file of a few picture slots, mapped once per process and shared by
// every process of the machine, so that a picture moves with plain memory copies. Writers fill
// the slot after the current one under the displays' lock; a slot's sequence number is odd
// while it is written, so readers can tell when a picture was overwritten under them.
class Surface {
 public:
  // With three slots a writer fills the slot after the current one while readers may still copy
  // the current slot or the one before it.
  static constexpr uint32_t kSlots = 3;
  // The first page holds the slots' 64-bit sequence numbers at byte offsets 0, 8 and 16; pixels
  // start at the next page.
  static constexpr size_t kHeader = 4096;

  // The mapping of the surface file, made (and sized) when create is set.
  static std::shared_ptr<Surface> Open(const std::string& path, size_t slotSize, bool create) {
    // Each path is mapped once per process. The map holds weak pointers, so a mapping is undone
    // when the last Surface owner drops it, and a later Open maps the file again.
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<Surface>> open;
    std::lock_guard<std::mutex> hold(lock);
    if (auto existing = open[path].lock()) return existing;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) return nullptr;
    // For 1920 x 1080 at 4 bytes per pixel a slot is 8,294,400 bytes, so the file is 4,096 + 3 ×
    // 8,294,400 = 24,887,296 bytes.
    size_t size = kHeader + kSlots * slotSize;
    struct stat info;
    // A file shorter than needed is grown only when create is set; a reader opening a short file
    // gets null instead of mapping past its end.
    if (::fstat(fd, &info) != 0 || (static_cast<size_t>(info.st_size) < size && (!create || ::ftruncate(fd, size) != 0))) {
      ::close(fd);
      return nullptr;
    }
    // MAP_SHARED makes pixels and sequence numbers written by any process visible to every process
    // that maps the file.
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    auto surface = std::shared_ptr<Surface>(new Surface(fd, static_cast<uint8_t*>(mapped), size, slotSize));
    open[path] = surface;
    return surface;
  }
  ~Surface() {
    ::munmap(base_, size_);
    ::close(fd_);
  }

  // Writes through the file: stores into fresh pages of a shared file mapping fault one by one.
  bool Write(uint32_t slot, const uint8_t* data, size_t size) {
    // A slot starts at the header plus slot times the slot size, the same offset Slot() returns in
    // the mapping.
    off_t offset = static_cast<off_t>(kHeader + slot * slotSize_);
    while (size > 0) {
      ssize_t put = ::pwrite(fd_, data, size, offset);
      // Returns false on an error or on a write that stores nothing; a partial write continues
      // from where it stopped.
      if (put <= 0) return false;
      data += put;
      size -= static_cast<size_t>(put);
      offset += put;
    }
    return true;
  }

  std::atomic<uint64_t>& Sequence(uint32_t slot) {
    // Slot i's counter is the 8-byte word at offset 8 × i of the header page. Readers in any
    // process compare it before and after copying the slot.
    return *reinterpret_cast<std::atomic<uint64_t>*>(base_ + slot * sizeof(uint64_t));
  }
  uint8_t* Slot(uint32_t slot) { return base_ + kHeader + slot * slotSize_; }

 private:
  Surface(int fd, uint8_t* base, size_t size, size_t slotSize) : fd_(fd), base_(base), size_(size), slotSize_(slotSize) {}
  int fd_;
  uint8_t* base_;
  size_t size_;
  size_t slotSize_;
};

size_t SlotSize(const Display& display) {
  size_t bytes = static_cast<size_t>(display.width) * display.height * BytesPerPixel(display.format);
  // Rounds up to whole 4096-byte pages so that every slot starts page-aligned: 1366 x 768 at 4
  // bytes is 4,196,352 bytes, rounded to 4,198,400.
  return (bytes + 4095) / 4096 * 4096;
}

// A picture in a surface slot, pinned to the slot and sequence number that the snapshot's record
// named.
class SurfaceFrame : public FrameSource {
 public:
  SurfaceFrame(std::shared_ptr<Surface> surface, const DisplayRecord& record, std::string directory)
      : surface_(std::move(surface)), slot_(record.slot), sequence_(record.sequence), directory_(std::move(directory)),
        monitor_(record.display.monitor) {
    width_ = record.display.width;
    height_ = record.display.height;
    format_ = record.display.format;
  }

  bool ReadInto(uint8_t* destination, uint32_t pitch) const override {
    // The fast path copies the pinned slot. It fails once a writer has started or finished a newer
    // picture in that slot.
    if (CopySlot(*surface_, slot_, sequence_, destination, pitch)) return true;
    // Newer pictures took the slot: the display's current picture is the nearest one left.
    for (int attempt = 0; attempt < 10; ++attempt) {
      // A fresh snapshot reads the state file again. A change of size or format since this frame
      // was made gives false, because the destination was laid out for the old mode.
      auto snapshot = Displays(directory_).Snapshot(monitor_);
      if (!snapshot || snapshot->display.width != width_ || snapshot->display.height != height_ ||
          snapshot->display.format != format_)
        return false;
      if (snapshot->frame->ReadInto(destination, pitch)) return true;
    }
    return false;
  }

 private:
  bool CopySlot(Surface& surface, uint32_t slot, uint64_t sequence, uint8_t* destination, uint32_t pitch) const {
    if (surface.Sequence(slot).load(std::memory_order_acquire) != sequence) return false;
    size_t row = static_cast<size_t>(width_) * BytesPerPixel(format_);
    const uint8_t* from = surface.Slot(slot);
    if (pitch == row) {
      // The surface holds packed rows, so a packed destination takes the whole picture in one
      // copy; otherwise the rows are copied one at a time to their pitch.
      std::memcpy(destination, from, row * height_);
    } else {
      for (uint32_t y = 0; y < height_; ++y) std::memcpy(destination + static_cast<size_t>(y) * pitch, from + row * y, row);
    }
    // A read-modify-write that changes nothing, ordered after the copy's reads.
    return surface.Sequence(slot).fetch_add(0, std::memory_order_acq_rel) == sequence;
  }

  std::shared_ptr<Surface> surface_;
  uint32_t slot_;
  uint64_t sequence_;
  std::string directory_;
  uint64_t monitor_;
};

class TestPictureFrame : public FrameSource {
 public:
  // Every frame of the same mode shares one picture made by TestPicture.
  explicit TestPictureFrame(const Display& display) : picture_(Cached(display)) {
    width_ = display.width;
    height_ = display.height;
    format_ = display.format;
  }
  bool ReadInto(uint8_t* destination, uint32_t pitch) const override {
    for (uint32_t y = 0; y < height_; ++y)
      std::memcpy(destination + static_cast<size_t>(y) * pitch, picture_->Row(y), picture_->pitch);
    return true;
  }

 private:
  // The last test picture made stays for the next duplication of the same mode.
  static std::shared_ptr<const Picture> Cached(const Display& display) {
    // A one-entry cache shared by all threads under a mutex. Snapshots of two different modes in
    // turn build the picture again each time.
    static std::mutex lock;
    static std::shared_ptr<const Picture> last;
    std::lock_guard<std::mutex> hold(lock);
    if (!last || last->width != display.width || last->height != display.height || last->format != display.format)
      last = std::make_shared<const Picture>(TestPicture(display.width, display.height, display.format));
    return last;
  }
  std::shared_ptr<const Picture> picture_;
};

}  // namespace

Displays::Displays(const std::string& machineDirectory) : directory_(machineDirectory) {}

Displays Displays::Current() { return Displays(MachineDirectory::Current()); }

namespace {

StateFile StoreFile(const std::string& directory) {
  // Parse is passed as the check for the file's text. The Store it builds is thrown away, so only
  // whether Parse throws StoreDamage matters.
  return StateFile(directory + "/displays.txt", StateFile::kDurable, [](const std::string& text) { Parse(text); });
}
std::string FramesFolder(const std::string& directory) { return directory + "/displays"; }

// Each read parses the whole file again; nothing is cached between calls.
Store ReadStore(const std::string& directory) { return Parse(StoreFile(directory).Read()); }

// The pointer points into store.displays and is no longer valid after a push_back or erase on that
// vector.
DisplayRecord* FindRecord(Store& store, uint64_t monitor) {
  for (auto& record : store.displays)
    if (record.display.monitor == monitor) return &record;
  return nullptr;
}

void RemoveFrame(const std::string& directory, const std::wstring& frame) {
  // An empty frame means the test picture, so there is no file to delete. A failing unlink is not
  // reported.
  if (!frame.empty()) ::unlink((FramesFolder(directory) + "/" + Narrow(frame)).c_str());
}

// Changes the store under its lock; frames that the change dropped are deleted afterwards.
template <class Change>
bool UpdateStore(const std::string& directory, Change change) {
  bool result = false;
  std::vector<std::wstring> dropped;
  // The change works on text parsed inside the update, not on an earlier read, so it starts from
  // whatever another process last wrote.
  StoreFile(directory).Update([&](std::string& text) {
    Store store = Parse(text);
    std::vector<std::wstring> before;
    for (const auto& record : store.displays) before.push_back(record.frame);
    result = change(store);
    // When the change refuses, no text is written and no frame is dropped.
    if (!result) return false;
    for (const auto& frame : before) {
      // Frames are compared by name; a name still held by any record after the change keeps its
      // file.
      bool kept = std::any_of(store.displays.begin(), store.displays.end(),
                              [&](const DisplayRecord& record) { return record.frame == frame; });
      if (!kept) dropped.push_back(frame);
    }
    text = Serialize(store);
    return true;
  });
  // Files are unlinked only after Update has returned. A process that already mapped such a file
  // keeps its mapping, because unlink does not unmap.
  for (const auto& frame : dropped) RemoveFrame(directory, frame);
  return result;
}

}  // namespace

std::vector<Display> Displays::List() const {
  std::vector<Display> out;
  // Displays come back in the order of the state file.
  for (const auto& record : ReadStore(directory_).displays) out.push_back(record.display);
  return out;
}

std::optional<Display> Displays::Find(uint64_t monitor) const {
  Store store = ReadStore(directory_);
  if (DisplayRecord* record = FindRecord(store, monitor)) return record->display;
  return std::nullopt;
}

void Displays::Replace(std::vector<Display> displays) const {
  UpdateStore(directory_, [&](Store& store) {
    Store fresh;
    // nextMonitor is carried over so that an id of a removed display is never handed out again.
    // Default device names are numbered afresh from 1.
    fresh.nextMonitor = store.nextMonitor;
    fresh.nextNumber = 1;
    for (const auto& display : displays) {
      // Every fresh record has no frame, so each old surface file is dropped and unlinked, and
      // every display shows its test picture again.
      DisplayRecord record = NewDisplay(display, fresh);
      // A display that stays keeps its generation count, so its duplications see the change.
      if (DisplayRecord* old = FindRecord(store, record.display.monitor))
        record.display.modeGeneration = old->display.modeGeneration + 1;
      fresh.displays.push_back(record);
    }
    store = fresh;
    return true;
  });
}

uint64_t Displays::Add(Display display) const {
  uint64_t monitor = 0;
  UpdateStore(directory_, [&](Store& store) {
    // A monitor id already in the store is replaced by a fresh one instead of making a duplicate.
    if (display.monitor != 0 && FindRecord(store, display.monitor)) display.monitor = 0;
    // After Replace has left the counter at 1 with two named displays, this raises it to 3, so the
    // new display's default name ends in 3.
    store.nextNumber = std::max<uint32_t>(store.nextNumber, static_cast<uint32_t>(store.displays.size()) + 1);
    DisplayRecord record = NewDisplay(display, store);
    monitor = record.display.monitor;
    store.displays.push_back(record);
    return true;
  });
  // The monitor the display actually got, which may differ from the one passed in.
  return monitor;
}

bool Displays::Remove(uint64_t monitor) const {
  return UpdateStore(directory_, [&](Store& store) {
    auto it = std::find_if(store.displays.begin(), store.displays.end(),
                           [&](const DisplayRecord& record) { return record.display.monitor == monitor; });
    if (it == store.displays.end()) return false;
    // Erasing drops the display's surface name, so UpdateStore unlinks that file after the change.
    store.displays.erase(it);
    return true;
  });
}

bool Displays::SetMode(uint64_t monitor, uint32_t width, uint32_t height, uint32_t format) const {
  // The mode is checked before taking the store, so an unsupported mode leaves the file untouched.
  if (!SupportedMode(width, height, format)) return false;
  return UpdateStore(directory_, [&](Store& store) {
    DisplayRecord* record = FindRecord(store, monitor);
    if (!record) return false;
    record->display.width = width;
    record->display.height = height;
    record->display.format = format;
    // Restarts the mode even when width, height and format are unchanged: the generation grows and
    // the test picture shows again.
    StartMode(*record);
    return true;
  });
}

bool Displays::SetHighDynamicRange(uint64_t monitor, bool on) const {
  auto display = Find(monitor);
  if (!display) return false;
  // Keeps the display's size and switches between the two formats; on gives kFormatRgba16Float and
  // off gives kFormatBgra8.
  return SetMode(monitor, display->width, display->height, on ? kFormatRgba16Float : kFormatBgra8);
}

bool Displays::SetPosition(uint64_t monitor, int32_t left, int32_t top) const {
  return UpdateStore(directory_, [&](Store& store) {
    DisplayRecord* record = FindRecord(store, monitor);
    if (!record) return false;
    record->display.left = left;
    record->display.top = top;
    // A new position also restarts the mode, so the display drops its surface and shows the test
    // picture again.
    StartMode(*record);
    return true;
  });
}

bool Displays::QueueFrame(uint64_t monitor, const Picture& picture) const {
  auto display = Find(monitor);
  // The picture must match the display's size, and its buffer must hold pitch × height bytes
  // before any row is read.
  if (!display || picture.width != display->width || picture.height != display->height) return false;
  if (BytesPerPixel(picture.format) == 0 || picture.pixels.size() < static_cast<size_t>(picture.pitch) * picture.height)
    return false;
  // Conversion and repacking happen before the store is opened, keeping the slow work out of the
  // update.
  Picture shown = Converted(picture, display->format);
  size_t row = static_cast<size_t>(shown.width) * BytesPerPixel(shown.format);
  if (shown.pitch != row) {
    // The surface holds packed rows.
    Picture packed = Picture::Blank(shown.width, shown.height, shown.format);
    for (uint32_t y = 0; y < shown.height; ++y) std::memcpy(packed.Row(y), shown.Row(y), row);
    shown = std::move(packed);
  }
  std::string folder = FramesFolder(directory_);
  ::mkdir(folder.c_str(), 0755);
  return UpdateStore(directory_, [&](Store& store) {
    DisplayRecord* record = FindRecord(store, monitor);
    // The mode may have changed since the picture was converted.
    if (!record || record->display.width != shown.width || record->display.height != shown.height ||
        record->display.format != shown.format)
      return false;
    // One surface per mode: a new mode starts a new file and the old one goes.
    char name[64];
    // The monitor in hex and the generation in decimal: monitor 0x1a at generation 3 gives
    // "surface-1a-3".
    std::snprintf(name, sizeof name, "surface-%llx-%llu", static_cast<unsigned long long>(monitor),
                  static_cast<unsigned long long>(record->display.modeGeneration));
    auto surface = Surface::Open(folder + "/" + name, SlotSize(record->display), true);
    if (!surface) return false;
    // The first picture of a mode goes to slot 0, each later one to the next slot, wrapping so
    // that slot 2 is followed by 0.
    uint32_t slot = record->frame.empty() ? 0 : (record->slot + 1) % Surface::kSlots;
    // The pictures count only grows, so each picture's even number exceeds every earlier one: with
    // 5 pictures so far, the slot reads 11 while written and 12 after.
    uint64_t sequence = 2 * (record->updates.pictures + 1);
    // Odd while written; the exchange keeps the writes below from coming before it.
    surface->Sequence(slot).exchange(sequence - 1, std::memory_order_acq_rel);
    if (!surface->Write(slot, shown.pixels.data(), static_cast<size_t>(shown.pitch) * shown.height)) return false;
    // The release store publishes the pixels before the even number that readers compare against.
    surface->Sequence(slot).store(sequence, std::memory_order_release);
    // The ASCII name is widened character by character.
    record->frame.assign(name, name + std::strlen(name));
    record->slot = slot;
    record->sequence = sequence;
    ++record->updates.updates;
    ++record->updates.pictures;
    record->updates.lastPresentTime = Ticks();
    return true;
  });
}

bool Displays::QueuePng(uint64_t monitor, const std::string& path, std::string* error) const {
  Picture picture;
  // The PNG is read before the display is looked up, so a bad file is reported first.
  if (!ReadPng(path, &picture, error)) return false;
  auto display = Find(monitor);
  if (!display) {
    if (error) *error = "no such display";
    return false;
  }
  if (picture.width != display->width || picture.height != display->height) {
    // The message gives both sizes, for example "a.png is 800 x 600, the display 1920 x 1080".
    if (error)
      *error = path + " is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
               ", the display " + std::to_string(display->width) + " x " + std::to_string(display->height);
    return false;
  }
  if (!QueueFrame(monitor, picture)) {
    // Every failure of QueueFrame is reported with this text.
    if (error) *error = "the display's mode changed";
    return false;
  }
  return true;
}

bool Displays::QueuePointer(uint64_t monitor, int32_t x, int32_t y, bool visible) const {
  return UpdateStore(directory_, [&](Store& store) {
    DisplayRecord* record = FindRecord(store, monitor);
    if (!record) return false;
    // The pointer is stored apart from the picture. The pictures count stays the same, so the next
    // picture's sequence number is unaffected.
    record->updates.pointerX = x;
    record->updates.pointerY = y;
    record->updates.pointerVisible = visible;
    ++record->updates.updates;
    ++record->updates.pointers;
    record->updates.lastPointerTime = Ticks();
    return true;
  });
}

std::optional<DisplaySnapshot> Displays::Snapshot(uint64_t monitor) const {
  // One read of the store supplies both the display and the frame, so they describe the same
  // moment.
  Store store = ReadStore(directory_);
  DisplayRecord* record = FindRecord(store, monitor);
  if (!record) return std::nullopt;
  DisplaySnapshot snapshot{record->display, record->updates, nullptr};
  if (record->frame.empty()) {
    snapshot.frame = std::make_shared<TestPictureFrame>(record->display);
    return snapshot;
  }
  // Opened without create: a surface file already deleted by a later change gives nullopt rather
  // than a new empty file.
  auto surface = Surface::Open(FramesFolder(directory_) + "/" + Narrow(record->frame), SlotSize(record->display), false);
  if (!surface) return std::nullopt;
  snapshot.frame = std::make_shared<SurfaceFrame>(std::move(surface), *record, directory_);
  return snapshot;
}

std::optional<Picture> Displays::CurrentPicture(uint64_t monitor) const {
  auto snapshot = Snapshot(monitor);
  if (!snapshot) return std::nullopt;
  // The buffer is laid out for the snapshot's mode. ReadInto fills it, or fails when the picture
  // was overwritten and no fallback snapshot of the same mode could be read.
  Picture picture = Picture::Blank(snapshot->display.width, snapshot->display.height, snapshot->display.format);
  if (!snapshot->frame->ReadInto(picture.pixels.data(), picture.pitch)) return std::nullopt;
  return picture;
}

}  // namespace machine
