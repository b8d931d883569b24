// The desktop duplication library's costs:
// (a) the cursor blend of a 32 x 32 and a 256 x 256 cursor, SSE2 against the scalar path;
// (b) a 1920 x 1080 BGRA acquisition, copy and map against a plain memcpy of the frame into
//     warm pages, run for run in turn, median against median;
// (c) a 1920 x 1080 FP16 frame converted on the Vulkan device against a single-threaded CPU
//     loop doing the same conversion through a 65,536-entry table (byte for byte the same
//     output as raising every channel to 1/2.2), in turn and median against median, with
//     where the device's time goes.
// Each prints its target and whether it is met; the exit code is 0 when all are met.
#include <windows.h>

#include "CursorBlend.h"
#include "DX11OutputDuplicator.h"

#include <machine/Displays.h>
#include <machine/Picture.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per call of run, over enough calls to last about a quarter of a second.
template <class Run>
double SecondsPerCall(Run run) {
  run();
  int calls = 1;
  for (;;) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) run();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds > 0.25) return seconds / calls;
    calls *= 2;
  }
}

bool Report(const char* what, double ratio, double target) {
  bool met = ratio >= target;
  std::printf("%-58s %8.2f (target >= %.2f) %s\n", what, ratio, target, met ? "met" : "MISSED");
  return met;
}

bool BenchBlend() {
  std::mt19937 random(7);
  std::vector<BYTE> target(1920 * 1080 * 4);
  for (BYTE& b : target) b = static_cast<BYTE>(random());
  bool met = true;
  for (int size : {32, 256}) {
    std::vector<BYTE> cursor(static_cast<size_t>(size * size * 4));
    for (BYTE& b : cursor) b = static_cast<BYTE>(random());
    auto blendAll = [&](void (*blend)(BYTE*, const BYTE*, int)) {
      return [&, blend] {
        for (int row = 0; row < size; ++row)
          blend(target.data() + (100 + row) * 1920 * 4 + 101 * 4, cursor.data() + row * size * 4, size);
      };
    };
    double simd = SecondsPerCall(blendAll(BlendCursorPixels));
    double scalar = SecondsPerCall(blendAll(BlendCursorPixelsScalar));
    std::printf("(a) blend %3d x %-3d: SSE2 %9.2f us, scalar %9.2f us\n", size, size, simd * 1e6, scalar * 1e6);
    char what[80];
    std::snprintf(what, sizeof what, "(a) blend %d x %d, scalar time / SSE2 time", size, size);
    if (size == 256)
      met = Report(what, scalar / simd, 3.0) && met;
    else
      std::printf("%-58s %8.2f\n", what, scalar / simd);
  }
  return met;
}

const uint64_t kMonitor = machine::Displays::kFirstMonitor;
const uint32_t kWidth = 1920, kHeight = 1080;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Run>
double SecondsOf(Run run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct FrameTimes {
  double frame = 0;      // median seconds of one new frame: acquisition, copy (and conversion), map
  double companion = 0;  // median seconds of the run that takes turns with it
  double remap = 0;      // median seconds of mapping the finished copy once more
  bool ok = true;
};

// 31 runs of one new frame through the duplicator, each followed by one run of companion;
// the frame is queued outside the time taken, and the first two runs warm up.
template <class Companion>
FrameTimes TimeFrames(DX11OutputDuplicator& duplicator, const machine::Displays& displays,
                      const machine::Picture& picture, Companion companion) {
  FrameTimes times;
  std::vector<double> frames, companions, remaps;
  for (int run = 0; run < 33; ++run) {
    displays.QueueFrame(kMonitor, picture);
    ID3D11Texture2D* copy = NULL;
    DXGI_OUTDUPL_FRAME_INFO info;
    HRESULT hr = S_OK;
    D3D11_MAPPED_SUBRESOURCE mapped;
    double frame = SecondsOf([&] {
      hr = duplicator.AcquireNextFrame(2000, &copy, &info, false, NULL);
      if (hr == S_OK) hr = duplicator.Context()->Map(copy, 0, D3D11_MAP_READ_WRITE, 0, &mapped);
      if (hr == S_OK) duplicator.Context()->Unmap(copy, 0);
    });
    double remap = SecondsOf([&] {
      if (hr == S_OK && duplicator.Context()->Map(copy, 0, D3D11_MAP_READ_WRITE, 0, &mapped) == S_OK)
        duplicator.Context()->Unmap(copy, 0);
    });
    if (copy) copy->Release();
    if (hr != S_OK) {
      std::printf("acquisition failed: 0x%08X\n", static_cast<unsigned>(hr));
      times.ok = false;
      return times;
    }
    double other = SecondsOf(companion);
    if (run < 2) continue;  // the first runs warm up
    frames.push_back(frame);
    remaps.push_back(remap);
    companions.push_back(other);
  }
  times.frame = Median(frames);
  times.companion = Median(companions);
  times.remap = Median(remaps);
  return times;
}

// Median seconds of writing a picture's bytes into memory already touched: what the device
// path's upload of a desktop picture does on the CPU.
double UploadSeconds(const machine::Picture& picture) {
  std::vector<uint8_t> image(picture.pixels.size(), 1);
  std::vector<double> runs;
  for (int run = 0; run < 15; ++run)
    runs.push_back(SecondsOf([&] { std::memcpy(image.data(), picture.pixels.data(), image.size()); }));
  return Median(runs);
}

bool StartDuplicator(DX11OutputDuplicator& duplicator) {
  if (duplicator.Init(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(kMonitor)))) return true;
  std::printf("the duplicator cannot start on this machine\n");
  return false;
}

struct DeviceCosts {
  double bgraFrame = 0;  // a BGRA frame of the same size: upload, copy, map
  double bgraUpload = 0;
};

bool BenchBgraFrame(const machine::Displays& displays, DeviceCosts* costs) {
  DX11OutputDuplicator duplicator;
  if (!StartDuplicator(duplicator)) return false;
  machine::Picture picture = machine::TestPicture(kWidth, kHeight, machine::kFormatBgra8);
  std::vector<uint8_t> destination(picture.pixels.size(), 1);
  FrameTimes times = TimeFrames(duplicator, displays, picture, [&] {
    std::memcpy(destination.data(), picture.pixels.data(), destination.size());
  });
  costs->bgraFrame = times.frame;
  costs->bgraUpload = UploadSeconds(picture);
  std::printf("(b) 1920 x 1080 BGRA, medians of runs in turn: acquire, copy, map %8.2f ms; memcpy %8.2f ms\n",
              times.frame * 1e3, times.companion * 1e3);
  return times.ok && Report("(b) memcpy time / acquisition, copy and map time", times.companion / times.frame, 0.4);
}

// Each FP16 value's byte after the shader's gamma, as the CPU computes it one value at a time.
uint8_t GammaByte(uint16_t half) {
  float value = std::pow(machine::HalfToFloat(half), 1.0f / 2.2f);
  value = std::min(std::max(value, 0.0f), 1.0f);
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// The conversion the pixel shader does, one pixel after another, through a table of every
// FP16 value's byte.
void ConvertOnCpu(const machine::Picture& linear, const std::vector<uint8_t>& table, std::vector<uint8_t>& bgra) {
  for (uint32_t y = 0; y < linear.height; ++y) {
    const uint16_t* in = reinterpret_cast<const uint16_t*>(linear.Row(y));
    uint8_t* out = bgra.data() + static_cast<size_t>(y) * linear.width * 4;
    for (uint32_t x = 0; x < linear.width; ++x, in += 4, out += 4) {
      out[0] = table[in[2]];
      out[1] = table[in[1]];
      out[2] = table[in[0]];
      out[3] = 255;
    }
  }
}

bool BenchFloatFrame(const machine::Displays& displays, const DeviceCosts& costs) {
  displays.SetHighDynamicRange(kMonitor, true);
  DX11OutputDuplicator duplicator;
  if (!StartDuplicator(duplicator)) return false;
  machine::Picture linear = machine::TestPicture(kWidth, kHeight, machine::kFormatRgba16Float);
  std::vector<uint8_t> table(65536);
  for (uint32_t half = 0; half < table.size(); ++half) table[half] = GammaByte(static_cast<uint16_t>(half));
  std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4, 1);
  FrameTimes times = TimeFrames(duplicator, displays, linear, [&] { ConvertOnCpu(linear, table, bgra); });
  std::printf("(c) 1920 x 1080 FP16, medians of runs in turn: on the device (acquire, convert, copy, map) %8.2f ms; "
              "CPU table loop %8.2f ms\n",
              times.frame * 1e3, times.companion * 1e3);
  // Where the device's time goes, from runs that differ in one step: the upload is the CPU's
  // write of the picture into the desktop image, the map a second map of the finished copy,
  // the copy what a BGRA frame costs beyond its own upload and map, the draw the rest.
  double upload = UploadSeconds(linear);
  double copy = std::max(0.0, costs.bgraFrame - costs.bgraUpload - times.remap);
  double draw = std::max(0.0, times.frame - upload - copy - times.remap);
  std::printf("(c) device time: upload %.2f ms, draw %.2f ms, copy %.2f ms, map %.2f ms\n", upload * 1e3, draw * 1e3,
              copy * 1e3, times.remap * 1e3);
  return times.ok && Report("(c) CPU table loop time / device time", times.companion / times.frame, 0.5);
}

}  // namespace

int main() {
  // A machine of its own, removed at the end.
  std::string directory = "/tmp/skarvel-bench-" + std::to_string(getpid());
  setenv("HALVETOR_MACHINE", directory.c_str(), 1);
  bool met = BenchBlend();
  {
    machine::Displays displays(directory);
    DeviceCosts costs;
    met = BenchBgraFrame(displays, &costs) && met;
    met = BenchFloatFrame(displays, costs) && met;
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return met ? 0 : 1;
}
