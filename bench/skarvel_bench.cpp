// The desktop duplication library's costs:
// (a) the cursor blend of a 32 x 32 and a 256 x 256 cursor, SSE2 against the scalar path;
// (b) a 1920 x 1080 BGRA acquisition, copy and map against a plain memcpy of the frame;
// (c) a 1920 x 1080 FP16 frame converted on the Vulkan device against a single-threaded CPU
//     loop doing the same conversion.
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

// Seconds of the best of 30 runs of one new frame through the duplicator: acquisition,
// copy (and conversion) and map. The frame is queued outside the time taken.
double FrameSeconds(DX11OutputDuplicator& duplicator, const machine::Displays& displays, const machine::Picture& picture,
                    bool* ok) {
  double best = 1e9;
  for (int run = 0; run < 32; ++run) {
    displays.QueueFrame(kMonitor, picture);
    auto start = Clock::now();
    ID3D11Texture2D* copy = NULL;
    DXGI_OUTDUPL_FRAME_INFO info;
    HRESULT hr = duplicator.AcquireNextFrame(2000, &copy, &info, false, NULL);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (hr == S_OK) hr = duplicator.Context()->Map(copy, 0, D3D11_MAP_READ_WRITE, 0, &mapped);
    if (hr == S_OK) duplicator.Context()->Unmap(copy, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (copy) copy->Release();
    if (hr != S_OK) {
      std::printf("acquisition failed: 0x%08X\n", static_cast<unsigned>(hr));
      *ok = false;
      return best;
    }
    if (run >= 2) best = std::min(best, seconds);  // the first runs warm up
  }
  return best;
}

bool StartDuplicator(DX11OutputDuplicator& duplicator) {
  if (duplicator.Init(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(kMonitor)))) return true;
  std::printf("the duplicator cannot start on this machine\n");
  return false;
}

bool BenchBgraFrame(const machine::Displays& displays) {
  DX11OutputDuplicator duplicator;
  if (!StartDuplicator(duplicator)) return false;
  machine::Picture picture = machine::TestPicture(kWidth, kHeight, machine::kFormatBgra8);
  bool ok = true;
  double frame = FrameSeconds(duplicator, displays, picture, &ok);
  std::vector<uint8_t> destination(picture.pixels.size());
  double copy = SecondsPerCall([&] { std::memcpy(destination.data(), picture.pixels.data(), destination.size()); });
  std::printf("(b) 1920 x 1080 BGRA: acquire, copy, map %8.2f ms; memcpy %8.2f ms\n", frame * 1e3, copy * 1e3);
  return ok && Report("(b) memcpy time / acquisition, copy and map time", copy / frame, 0.4);
}

// The conversion the pixel shader does, one pixel after another.
void ConvertOnCpu(const machine::Picture& linear, std::vector<uint8_t>& bgra) {
  for (uint32_t y = 0; y < linear.height; ++y) {
    const uint16_t* in = reinterpret_cast<const uint16_t*>(linear.Row(y));
    uint8_t* out = bgra.data() + static_cast<size_t>(y) * linear.width * 4;
    for (uint32_t x = 0; x < linear.width; ++x, in += 4, out += 4) {
      for (int c = 0; c < 3; ++c) {
        float value = std::pow(machine::HalfToFloat(in[c]), 1.0f / 2.2f);
        value = std::min(std::max(value, 0.0f), 1.0f);
        out[2 - c] = static_cast<uint8_t>(value * 255.0f + 0.5f);
      }
      out[3] = 255;
    }
  }
}

bool BenchFloatFrame(const machine::Displays& displays) {
  displays.SetHighDynamicRange(kMonitor, true);
  DX11OutputDuplicator duplicator;
  if (!StartDuplicator(duplicator)) return false;
  machine::Picture linear = machine::TestPicture(kWidth, kHeight, machine::kFormatRgba16Float);
  bool ok = true;
  double device = FrameSeconds(duplicator, displays, linear, &ok);
  std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
  double cpu = SecondsPerCall([&] { ConvertOnCpu(linear, bgra); });
  std::printf("(c) 1920 x 1080 FP16: on the device (acquire, convert, copy, map) %8.2f ms; CPU loop %8.2f ms\n",
              device * 1e3, cpu * 1e3);
  return ok && Report("(c) CPU loop time / device time", cpu / device, 1.0);
}

}  // namespace

int main() {
  // A machine of its own, removed at the end.
  std::string directory = "/tmp/skarvel-bench-" + std::to_string(getpid());
  setenv("HALVETOR_MACHINE", directory.c_str(), 1);
  bool met = BenchBlend();
  {
    machine::Displays displays(directory);
    met = BenchBgraFrame(displays) && met;
    met = BenchFloatFrame(displays) && met;
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return met ? 0 : 1;
}
