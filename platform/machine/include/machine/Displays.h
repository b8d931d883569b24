#pragma once
// The machine's displays, shared by every process of one machine directory: their outputs
// (device name, monitor handle, desktop position, mode) and what each one shows. Tests and
// other processes queue whole pictures and pointer-only updates; DXGI's output duplication
// reads them. A mode change (size or format, also switching high dynamic range on or off)
// ends every duplication of the display with DXGI_ERROR_ACCESS_LOST and shows the test
// picture of the new mode. Without any set-up the machine has one 1920 x 1080 BGRA display.
#include <machine/Picture.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace machine {

struct Display {
  std::wstring deviceName;  // "\\.\DISPLAY1"; chosen by Add when empty
  uint64_t monitor = 0;     // the HMONITOR value; chosen by Add when 0
  int32_t left = 0;         // desktop position of the top-left corner
  int32_t top = 0;
  uint32_t width = 1920;
  uint32_t height = 1080;
  uint32_t format = kFormatBgra8;  // or kFormatRgba16Float in high-dynamic-range mode
  uint32_t refreshRate = 60;       // Hz
  uint32_t rotation = 1;           // DXGI_MODE_ROTATION_IDENTITY
  bool attached = true;            // attached to the desktop
  uint64_t modeGeneration = 0;     // raised by every mode change

  bool HighDynamicRange() const { return format == kFormatRgba16Float; }
};

// The update counters of a display, as a duplication compares them between acquisitions.
struct DisplayUpdates {
  uint64_t updates = 0;   // every picture and pointer update so far
  uint64_t pictures = 0;  // picture updates (the first picture of a mode counts)
  uint64_t pointers = 0;  // pointer updates
  int64_t lastPresentTime = 0;  // performance-counter ticks (100 ns) of the last picture
  int64_t lastPointerTime = 0;  // and of the last pointer update
  int32_t pointerX = 0;         // pointer position in the display's coordinates
  int32_t pointerY = 0;
  bool pointerVisible = true;
};

// A display's picture at one update, held open: it stays readable after newer frames.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t Format() const { return format_; }
  // Copies the picture into rows pitch bytes apart; false when it cannot be read.
  virtual bool ReadInto(uint8_t* destination, uint32_t pitch) const = 0;

 protected:
  uint32_t width_ = 0, height_ = 0, format_ = kFormatBgra8;
};

struct DisplaySnapshot {
  Display display;
  DisplayUpdates updates;
  std::shared_ptr<const FrameSource> frame;  // the current picture
};

class Displays {
 public:
  explicit Displays(const std::string& machineDirectory);
  // The displays of the current machine (HALVETOR_MACHINE or the default).
  static Displays Current();

  std::vector<Display> List() const;
  std::optional<Display> Find(uint64_t monitor) const;
  // Replaces every display; names and monitor handles left empty are chosen. Each display
  // shows its test picture; duplications of displays that went or changed end.
  void Replace(std::vector<Display> displays) const;
  // Adds a display (say, a new virtual monitor) and returns its monitor handle.
  uint64_t Add(Display display) const;
  bool Remove(uint64_t monitor) const;
  // Mode changes; false for an unknown display or an unsupported size or format.
  bool SetMode(uint64_t monitor, uint32_t width, uint32_t height, uint32_t format) const;
  bool SetHighDynamicRange(uint64_t monitor, bool on) const;
  bool SetPosition(uint64_t monitor, int32_t left, int32_t top) const;

  // A whole picture, converted to the display's format; false when its size is not the
  // mode's or the display is unknown.
  bool QueueFrame(uint64_t monitor, const Picture& picture) const;
  // A picture from a PNG file; false with a message when it cannot be read or does not fit.
  bool QueuePng(uint64_t monitor, const std::string& path, std::string* error = nullptr) const;
  // A pointer-only update: the picture stays, the pointer moves or shows or hides.
  bool QueuePointer(uint64_t monitor, int32_t x, int32_t y, bool visible = true) const;

  // What the display shows now; nullopt for an unknown display.
  std::optional<DisplaySnapshot> Snapshot(uint64_t monitor) const;
  // The current picture, in the display's format.
  std::optional<Picture> CurrentPicture(uint64_t monitor) const;

  // The first display's monitor handle on a machine without set-up.
  static constexpr uint64_t kFirstMonitor = 0x10001;

 private:
  std::string directory_;
};

}  // namespace machine
