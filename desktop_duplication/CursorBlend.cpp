/*
 * Blends a premultiplied cursor over BGRA target pixels in place; BlendCursorPixels runs SSE2 on
 * groups of four pixels and finishes with the scalar BlendPixel, and both paths give the same
 * bytes.
 */
#include "CursorBlend.h"

#include <emmintrin.h>

namespace {

inline BYTE BlendChannel(BYTE cursor, BYTE target, BYTE alpha) {
  // Cursor 200, target 200, alpha 128: 200 + (200 x 128 >> 8) = 300, clamped to 255.
  unsigned sum = cursor + ((static_cast<unsigned>(target) * (256u - alpha)) >> 8);
  return static_cast<BYTE>(sum > 255 ? 255 : sum);
}

inline void BlendPixel(BYTE* target, const BYTE* cursor) {
  const BYTE alpha = cursor[3];
  for (int channel = 0; channel < 3; ++channel) target[channel] = BlendChannel(cursor[channel], target[channel], alpha);
  target[3] = 255;
}

// Two pixels in 16-bit lanes: t x (256 - a) >> 8, with a broadcast over its pixel's lanes.
inline __m128i ScaleTarget(__m128i target16, __m128i cursor16) {
  // Shuffle 0xFF copies each pixel's alpha, its lane 3, over its four 16-bit lanes.
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(cursor16, 0xFF), 0xFF);
  // (a xor 255) + 1 is 256 - a; 255 x 256 fits 16 bits, so the multiply and shift lose nothing.
  const __m128i inverse = _mm_add_epi16(_mm_xor_si128(alpha, _mm_set1_epi16(0xFF)), _mm_set1_epi16(1));
  return _mm_srli_epi16(_mm_mullo_epi16(target16, inverse), 8);
}

inline void BlendFour(BYTE* target, const BYTE* cursor) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor));
  const __m128i low = ScaleTarget(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(c, zero));
  const __m128i high = ScaleTarget(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(c, zero));
  // Scaled lanes never exceed 255, so packing cannot clip; the saturating add gives the clamp.
  __m128i result = _mm_adds_epu8(c, _mm_packus_epi16(low, high));
  // Alpha bytes were summed too; forcing them to 255 matches BlendPixel.
  result = _mm_or_si128(result, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(target), result);
}

}  // namespace

void BlendCursorPixels(BYTE* target, const BYTE* cursor, int count) {
  int done = 0;
  // Count 7 gives one SSE2 group of four and three scalar pixels.
  for (; done + 4 <= count; done += 4) BlendFour(target + done * 4, cursor + done * 4);
  for (; done < count; ++done) BlendPixel(target + done * 4, cursor + done * 4);
}

void BlendCursorPixelsScalar(BYTE* target, const BYTE* cursor, int count) {
  for (int done = 0; done < count; ++done) BlendPixel(target + done * 4, cursor + done * 4);
}
