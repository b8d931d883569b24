// The pixel blend: its arithmetic, and the SSE2 path with its tail against the scalar one.
#include "CursorBlend.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// One blend scenario: a label for the trace and three pixels as 32-bit values, which sit in memory
// as the bytes B, G, R, A.
struct PixelCase {
  const char* name;
  uint32_t cursor;  // 0xAARRGGBB
  uint32_t target;
  uint32_t expected;
};

// Fills count copies of the cursor and target, blends in place into the target, and checks that
// every pixel equals the first, so the vector lanes and the tail agree, before returning that one
// value.
uint32_t Blended(void (*blend)(BYTE*, const BYTE*, int), uint32_t cursor, uint32_t target, int count) {
  std::vector<uint32_t> c(static_cast<size_t>(count), cursor), t(static_cast<size_t>(count), target);
  blend(reinterpret_cast<BYTE*>(t.data()), reinterpret_cast<const BYTE*>(c.data()), count);
  for (uint32_t pixel : t) EXPECT_EQ(pixel, t[0]);
  return t[0];
}

TEST(CursorBlendTest, EachPixelFollowsTheFormulaOnBothPaths) {
  // The cases fit result = cursor + target × (256 − alpha) / 256 per channel, saturating at 255,
  // with alpha set to 255; for example, half alpha on red gives 0x40 + 200 × 128 / 256 = 164 =
  // 0xA4.
  const PixelCase cases[] = {
      {"opaque replaces the colour", 0xFF102030u, 0x00F0E0D0u, 0xFF102030u},
      {"transparent black keeps the target", 0x00000000u, 0x40F0E0D0u, 0xFFF0E0D0u},
      {"transparent colour adds, saturating", 0x00208040u, 0x00F0A010u, 0xFFFFFF50u},
      {"half alpha halves the target", 0x80404040u, 0x00C86420u, 0xFFA47250u},
      {"alpha 1 scales by 255/256", 0x01000000u, 0x00FFFFFFu, 0xFFFEFEFEu},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A count of 1 is a tail alone, 4 fills one 128-bit register of four pixels, and 7 is one
    // register plus a three-pixel tail.
    for (int count : {1, 4, 7}) {
      EXPECT_EQ(Blended(BlendCursorPixels, c.cursor, c.target, count), c.expected);
      EXPECT_EQ(Blended(BlendCursorPixelsScalar, c.cursor, c.target, count), c.expected);
    }
  }
}

TEST(CursorBlendTest, SimdAndScalarAgreeOnRandomRowsAtAnyAlignment) {
  // A fixed seed makes any failing round repeat exactly.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    // Counts run from 0 to 22, so an empty row and every tail length from 0 to 3 come up after
    // several full registers.
    const int count = round % 23;
    const int offset = round % 5;  // bytes, so that loads and stores are unaligned
    // The extra bytes leave room for offsets up to 4, and past the row they give target bytes that
    // must come out unchanged.
    std::vector<BYTE> cursor(static_cast<size_t>(count) * 4 + 8), target(static_cast<size_t>(count) * 4 + 16);
    for (BYTE& b : cursor) b = static_cast<BYTE>(byte(random));
    for (BYTE& b : target) b = static_cast<BYTE>(byte(random));
    std::vector<BYTE> simd = target, scalar = target;
    BlendCursorPixels(simd.data() + offset, cursor.data() + offset, count);
    BlendCursorPixelsScalar(scalar.data() + offset, cursor.data() + offset, count);
    ASSERT_EQ(simd, scalar) << "count " << count << " offset " << offset;
    // Nothing past the row changes.
    for (size_t i = static_cast<size_t>(offset + count * 4); i < target.size(); ++i) ASSERT_EQ(simd[i], target[i]);
  }
}

}  // namespace
