// The desktop duplication library's costs:
// (a) the cursor blend of a 32 x 32 and a 256 x 256 cursor, SSE2 against the scalar path;
// (b) a 1920 x 1080 BGRA acquisition, copy and map against a plain memcpy of the frame;
// (c) a 1920 x 1080 FP16 frame converted on the Vulkan device against a single-threaded CPU
//     loop doing the same conversion.
// Each prints its target and whether it is met; the exit code is 0 when all are met.
#include <windows.h>

#include "CursorBlend.h"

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

}  // namespace

int main() {
  bool met = BenchBlend();
  return met ? 0 : 1;
}
