#include <machine/Displays.h>

#include <machine/MachineDirectory.h>
#include <machine/Png.h>
#include <machine/StateFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>

#include "StateRecord.h"

namespace machine {
namespace {

// A display with the counters and the file of what it shows, as the state file keeps it.
struct DisplayRecord {
  Display display;
  DisplayUpdates updates;
  std::wstring frame;  // file name in the frames folder; empty: the test picture
};

struct Store {
  std::vector<DisplayRecord> displays;
  uint64_t nextMonitor = Displays::kFirstMonitor;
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
};

const std::vector<RecordField<Flat>>& FlatFields() {
  static const std::vector<RecordField<Flat>> fields = {
      {"name", &Flat::name},          {"monitor", &Flat::monitor},       {"left", &Flat::left},
      {"top", &Flat::top},            {"width", &Flat::width},           {"height", &Flat::height},
      {"format", &Flat::format},      {"refresh", &Flat::refresh},       {"rotation", &Flat::rotation},
      {"attached", &Flat::attached},  {"generation", &Flat::generation}, {"updates", &Flat::updates},
      {"pictures", &Flat::pictures},  {"pointers", &Flat::pointers},     {"present", &Flat::presentTime},
      {"pointerTime", &Flat::pointerTime}, {"pointerX", &Flat::pointerX}, {"pointerY", &Flat::pointerY},
      {"pointerVisible", &Flat::pointerVisible}, {"frame", &Flat::frame},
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
  f.presentTime = static_cast<uint64_t>(r.updates.lastPresentTime);
  f.pointerTime = static_cast<uint64_t>(r.updates.lastPointerTime);
  f.pointerX = r.updates.pointerX;
  f.pointerY = r.updates.pointerY;
  f.pointerVisible = r.updates.pointerVisible;
  f.frame = r.frame;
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
  return r;
}

// Performance-counter ticks of 100 ns on the monotonic clock.
int64_t Ticks() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

bool SupportedMode(uint32_t width, uint32_t height, uint32_t format) {
  return width > 0 && height > 0 && width <= 16384 && height <= 16384 && BytesPerPixel(format) != 0;
}

// A new mode shows its test picture as a first update.
void StartMode(DisplayRecord& record) {
  record.frame.clear();
  ++record.display.modeGeneration;
  ++record.updates.updates;
  ++record.updates.pictures;
  record.updates.lastPresentTime = Ticks();
}

DisplayRecord NewDisplay(Display display, Store& store) {
  if (display.monitor == 0) display.monitor = store.nextMonitor;
  store.nextMonitor = std::max(store.nextMonitor, display.monitor + 1);
  if (display.deviceName.empty()) display.deviceName = L"\\\\.\\DISPLAY" + std::to_wstring(store.nextNumber++);
  DisplayRecord record;
  record.display = display;
  record.display.modeGeneration = 0;
  record.updates.pointerX = static_cast<int32_t>(display.width / 2);
  record.updates.pointerY = static_cast<int32_t>(display.height / 2);
  StartMode(record);
  return record;
}

Store DefaultStore() {
  Store store;
  store.displays.push_back(NewDisplay(Display{}, store));
  return store;
}

std::string Serialize(const Store& store) {
  std::ostringstream out;
  out << "next\tmonitor=" << store.nextMonitor << "\tnumber=" << store.nextNumber << "\n";
  for (const auto& record : store.displays) out << ToRecord("display", Flatten(record), FlatFields()).Text() << "\n";
  return out.str();
}

Store Parse(const std::string& text) {
  if (text.empty()) return DefaultStore();
  Store store;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    StateRecord record = StateRecord::Parse(line);
    if (record.kind == "next") {
      store.nextMonitor = static_cast<uint64_t>(record.Number("monitor", Displays::kFirstMonitor));
      store.nextNumber = static_cast<uint32_t>(record.Number("number", 1));
    } else if (record.kind == "display") {
      store.displays.push_back(Unflatten(FromRecord(record, FlatFields())));
    }
  }
  return store;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class FileFrame : public FrameSource {
 public:
  FileFrame(int fd, const Display& display) : fd_(fd) {
    width_ = display.width;
    height_ = display.height;
    format_ = display.format;
  }
  ~FileFrame() override { ::close(fd_); }

  bool ReadInto(uint8_t* destination, uint32_t pitch) const override {
    size_t row = static_cast<size_t>(width_) * BytesPerPixel(format_);
    if (pitch == row) return ReadAt(destination, row * height_, 0);
    for (uint32_t y = 0; y < height_; ++y)
      if (!ReadAt(destination + static_cast<size_t>(y) * pitch, row, row * y)) return false;
    return true;
  }

 private:
  bool ReadAt(uint8_t* to, size_t size, size_t offset) const {
    while (size > 0) {
      ssize_t got = ::pread(fd_, to, size, static_cast<off_t>(offset));
      if (got <= 0) return false;
      to += got;
      size -= static_cast<size_t>(got);
      offset += static_cast<size_t>(got);
    }
    return true;
  }
  int fd_;
};

class TestPictureFrame : public FrameSource {
 public:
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

StateFile StoreFile(const std::string& directory) { return StateFile(directory + "/displays.txt"); }
std::string FramesFolder(const std::string& directory) { return directory + "/displays"; }

Store ReadStore(const std::string& directory) { return Parse(StoreFile(directory).Read()); }

DisplayRecord* FindRecord(Store& store, uint64_t monitor) {
  for (auto& record : store.displays)
    if (record.display.monitor == monitor) return &record;
  return nullptr;
}

void RemoveFrame(const std::string& directory, const std::wstring& frame) {
  if (!frame.empty()) ::unlink((FramesFolder(directory) + "/" + Narrow(frame)).c_str());
}

// Changes the store under its lock; frames that the change dropped are deleted afterwards.
template <class Change>
bool UpdateStore(const std::string& directory, Change change) {
  bool result = false;
  std::vector<std::wstring> dropped;
  StoreFile(directory).Update([&](std::string& text) {
    Store store = Parse(text);
    std::vector<std::wstring> before;
    for (const auto& record : store.displays) before.push_back(record.frame);
    result = change(store);
    if (!result) return false;
    for (const auto& frame : before) {
      bool kept = std::any_of(store.displays.begin(), store.displays.end(),
                              [&](const DisplayRecord& record) { return record.frame == frame; });
      if (!kept) dropped.push_back(frame);
    }
    text = Serialize(store);
    return true;
  });
  for (const auto& frame : dropped) RemoveFrame(directory, frame);
  return result;
}

}  // namespace

std::vector<Display> Displays::List() const {
  std::vector<Display> out;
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
    fresh.nextMonitor = store.nextMonitor;
    fresh.nextNumber = 1;
    for (const auto& display : displays) {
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
    if (display.monitor != 0 && FindRecord(store, display.monitor)) display.monitor = 0;
    store.nextNumber = std::max<uint32_t>(store.nextNumber, static_cast<uint32_t>(store.displays.size()) + 1);
    DisplayRecord record = NewDisplay(display, store);
    monitor = record.display.monitor;
    store.displays.push_back(record);
    return true;
  });
  return monitor;
}

bool Displays::Remove(uint64_t monitor) const {
  return UpdateStore(directory_, [&](Store& store) {
    auto it = std::find_if(store.displays.begin(), store.displays.end(),
                           [&](const DisplayRecord& record) { return record.display.monitor == monitor; });
    if (it == store.displays.end()) return false;
    store.displays.erase(it);
    return true;
  });
}

bool Displays::SetMode(uint64_t monitor, uint32_t width, uint32_t height, uint32_t format) const {
  if (!SupportedMode(width, height, format)) return false;
  return UpdateStore(directory_, [&](Store& store) {
    DisplayRecord* record = FindRecord(store, monitor);
    if (!record) return false;
    record->display.width = width;
    record->display.height = height;
    record->display.format = format;
    StartMode(*record);
    return true;
  });
}

bool Displays::SetHighDynamicRange(uint64_t monitor, bool on) const {
  auto display = Find(monitor);
  if (!display) return false;
  return SetMode(monitor, display->width, display->height, on ? kFormatRgba16Float : kFormatBgra8);
}

bool Displays::SetPosition(uint64_t monitor, int32_t left, int32_t top) const {
  return UpdateStore(directory_, [&](Store& store) {
    DisplayRecord* record = FindRecord(store, monitor);
    if (!record) return false;
    record->display.left = left;
    record->display.top = top;
    StartMode(*record);
    return true;
  });
}

bool Displays::QueueFrame(uint64_t monitor, const Picture& picture) const {
  auto display = Find(monitor);
  if (!display || picture.width != display->width || picture.height != display->height) return false;
  if (BytesPerPixel(picture.format) == 0 || picture.pixels.size() < static_cast<size_t>(picture.pitch) * picture.height)
    return false;
  Picture shown = Converted(picture, display->format);

  // The file is complete before the state names it; readers hold it open past newer frames.
  static std::atomic<uint64_t> counter{0};
  std::string folder = FramesFolder(directory_);
  ::mkdir(folder.c_str(), 0755);
  char name[96];
  std::snprintf(name, sizeof name, "frame-%llx-%d-%llu.pixels", static_cast<unsigned long long>(monitor),
                static_cast<int>(::getpid()), static_cast<unsigned long long>(++counter));
  std::string path = folder + "/" + name;
  std::string temporary = path + ".part";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t row = static_cast<size_t>(shown.width) * BytesPerPixel(shown.format);
  bool written = true;
  for (uint32_t y = 0; y < shown.height && written; ++y) {
    const uint8_t* from = shown.Row(y);
    size_t left = row;
    while (left > 0) {
      ssize_t put = ::write(fd, from, left);
      if (put <= 0) {
        written = false;
        break;
      }
      from += put;
      left -= static_cast<size_t>(put);
    }
  }
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  std::wstring frame(name, name + std::strlen(name));
  bool queued = UpdateStore(directory_, [&](Store& store) {
    DisplayRecord* record = FindRecord(store, monitor);
    // The mode may have changed since the picture was converted.
    if (!record || record->display.width != shown.width || record->display.height != shown.height ||
        record->display.format != shown.format)
      return false;
    record->frame = frame;
    ++record->updates.updates;
    ++record->updates.pictures;
    record->updates.lastPresentTime = Ticks();
    return true;
  });
  if (!queued) ::unlink(path.c_str());
  return queued;
}

bool Displays::QueuePng(uint64_t monitor, const std::string& path, std::string* error) const {
  Picture picture;
  if (!ReadPng(path, &picture, error)) return false;
  auto display = Find(monitor);
  if (!display) {
    if (error) *error = "no such display";
    return false;
  }
  if (picture.width != display->width || picture.height != display->height) {
    if (error)
      *error = path + " is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
               ", the display " + std::to_string(display->width) + " x " + std::to_string(display->height);
    return false;
  }
  if (!QueueFrame(monitor, picture)) {
    if (error) *error = "the display's mode changed";
    return false;
  }
  return true;
}

bool Displays::QueuePointer(uint64_t monitor, int32_t x, int32_t y, bool visible) const {
  return UpdateStore(directory_, [&](Store& store) {
    DisplayRecord* record = FindRecord(store, monitor);
    if (!record) return false;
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
  // A newer frame may replace the named file between reading the state and opening it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Store store = ReadStore(directory_);
    DisplayRecord* record = FindRecord(store, monitor);
    if (!record) return std::nullopt;
    DisplaySnapshot snapshot{record->display, record->updates, nullptr};
    if (record->frame.empty()) {
      snapshot.frame = std::make_shared<TestPictureFrame>(record->display);
      return snapshot;
    }
    int fd = ::open((FramesFolder(directory_) + "/" + Narrow(record->frame)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      snapshot.frame = std::make_shared<FileFrame>(fd, record->display);
      return snapshot;
    }
  }
  return std::nullopt;
}

std::optional<Picture> Displays::CurrentPicture(uint64_t monitor) const {
  auto snapshot = Snapshot(monitor);
  if (!snapshot) return std::nullopt;
  Picture picture = Picture::Blank(snapshot->display.width, snapshot->display.height, snapshot->display.format);
  if (!snapshot->frame->ReadInto(picture.pixels.data(), picture.pitch)) return std::nullopt;
  return picture;
}

}  // namespace machine
