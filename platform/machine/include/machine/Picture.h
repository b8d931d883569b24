#pragma once
// Images in the pixel formats the machine's displays show: 8-bit BGRA and, in high-dynamic-
// range mode, 16-bit floating-point RGBA in linear light. Rows are pitch bytes apart.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace machine {

// The DXGI_FORMAT values of the two display formats.
constexpr uint32_t kFormatBgra8 = 87;        // B8G8R8A8_UNORM
constexpr uint32_t kFormatRgba16Float = 10;  // R16G16B16A16_FLOAT

uint32_t BytesPerPixel(uint32_t format);  // 4, 8, or 0 for any other format

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = kFormatBgra8;
  uint32_t pitch = 0;  // bytes from one row to the next
  std::vector<uint8_t> pixels;

  // A picture of that size and format, zero-filled, rows packed.
  static Picture Blank(uint32_t width, uint32_t height, uint32_t format);
  uint8_t* Row(uint32_t y) { return pixels.data() + static_cast<size_t>(y) * pitch; }
  const uint8_t* Row(uint32_t y) const { return pixels.data() + static_cast<size_t>(y) * pitch; }
};

// IEEE half-precision conversions (round to nearest even).
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

// BGRA to linear light: each colour channel c/255 raised to 2.2, alpha 1. The inverse of the
// gamma 1/2.2 that turns a high-dynamic-range frame back into BGRA.
Picture ToLinearHalf(const Picture& bgra);
// Linear light to BGRA with the gamma 1/2.2, clamped and rounded; alpha 255.
Picture ToGammaBgra(const Picture& linear);
// The picture in the other format when needed (a copy when the format already matches).
Picture Converted(const Picture& picture, uint32_t format);

// The test picture a display shows until a frame is queued: colour bars over a grey ramp
// with a marker in the top-left corner. In the floating-point format it is the same picture
// in linear light, so that the gamma 1/2.2 gives the BGRA picture back.
Picture TestPicture(uint32_t width, uint32_t height, uint32_t format);

}  // namespace machine
