/*
 * Stores pictures either as 8-bit BGRA or as 16-bit half-float RGBA, converts between the two with
 * a 2.2 gamma, and draws a test pattern. The 8-bit to linear direction uses a 256-entry table of
 * half values. The linear to 8-bit direction uses a 65536-entry table indexed by the raw half
 * bits, so neither direction calls pow per pixel. Each table is built once, on first use.
 * TestPicture draws in BGRA and converts only when another format is asked for.
 */
#include <machine/Picture.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace machine {
namespace {

// The linear half value of each 8-bit channel value.
const std::array<uint16_t, 256>& LinearHalves() {
  // Function-local static initialisation runs once and is thread-safe since C++11.
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> out{};
    for (int c = 0; c < 256; ++c) out[c] = FloatToHalf(static_cast<float>(std::pow(c / 255.0, 2.2)));
    return out;
  }();
  return table;
}

// The gamma-converted 8-bit value of every half value.
const std::vector<uint8_t>& GammaBytes() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> out(65536);
    for (uint32_t h = 0; h < 65536; ++h) {
      float v = HalfToFloat(static_cast<uint16_t>(h));
      // Zero, negative and NaN halves give 0, and values above 1 clamp to 255. For example, half
      // 0.5 gives round(0.5^(1/2.2)·255) = 186.
      if (!(v > 0.0f)) v = 0.0f;  // also NaN
      v = std::min(v, 1.0f);
      out[h] = static_cast<uint8_t>(std::lround(std::pow(v, 1.0 / 2.2) * 255.0));
    }
    return out;
  }();
  return table;
}

struct Bgr {
  uint8_t b, g, r;
};

Bgr TestPixel(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  static const Bgr kBars[8] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                               {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
  // The marker side is 1/16 of the shorter side, at least 1 pixel; a 640×480 picture gets a
  // 30-pixel marker made of 7.5-pixel cells.
  uint32_t marker = std::max(1u, std::min(width, height) / 16);
  if (x < marker && y < marker) {
    // A 4 x 4 checker shows where the top-left corner is.
    bool white = ((x * 4 / marker) + (y * 4 / marker)) % 2 == 0;
    uint8_t v = white ? 255 : 0;
    return {v, v, v};
  }
  // The top two thirds hold eight colour bars, since x·8/width runs from 0 to 7. The 64-bit
  // product keeps wide pictures from overflowing.
  if (y < height * 2 / 3) return kBars[static_cast<uint64_t>(x) * 8 / width];
  // The bottom third is a grey ramp from 0 at the left edge to 255 at the right edge.
  uint8_t grey = width > 1 ? static_cast<uint8_t>(static_cast<uint64_t>(x) * 255 / (width - 1)) : 0;
  return {grey, grey, grey};
}

}  // namespace

// An unknown format gives 0, so Blank then produces pitch 0 and no pixels.
uint32_t BytesPerPixel(uint32_t format) {
  if (format == kFormatBgra8) return 4;
  if (format == kFormatRgba16Float) return 8;
  return 0;
}

Picture Picture::Blank(uint32_t width, uint32_t height, uint32_t format) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.format = format;
  picture.pitch = width * BytesPerPixel(format);
  picture.pixels.assign(static_cast<size_t>(picture.pitch) * height, 0);
  return picture;
}

// A half has 1 sign bit, 5 exponent bits and 10 mantissa bits. Exponent 0 means zero or a
// subnormal, mantissa·2^-24; exponent 31 means infinity or NaN; otherwise adding 112 turns bias 15
// into bias 127. Example: 0x3C00 has exponent 15, which becomes 127, giving 1.0f.
float HalfToFloat(uint16_t half) {
  uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
  uint32_t exponent = (half >> 10) & 0x1f;
  uint32_t mantissa = half & 0x3ff;
  if (exponent == 0) {
    float value = std::ldexp(static_cast<float>(mantissa), -24);
    return sign ? -value : value;
  }
  uint32_t bits = exponent == 31 ? (sign | 0x7f800000u | (mantissa << 13))
                                 : (sign | ((exponent + 112) << 23) | (mantissa << 13));
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Rounds to nearest with ties to even. Overflow gives infinity, and NaN keeps a mantissa bit so it
// stays NaN.
uint16_t FloatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  uint32_t sign = (bits >> 16) & 0x8000;
  uint32_t exponent = (bits >> 23) & 0xff;
  uint32_t mantissa = bits & 0x7fffff;
  if (exponent == 0xff) return static_cast<uint16_t>(sign | 0x7c00 | (mantissa ? 0x200 : 0));
  int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7c00);
  if (e <= 0) {
    // Below 2^-25 even the smallest subnormal rounds away, leaving a signed zero.
    if (e < -10) return static_cast<uint16_t>(sign);
    mantissa |= 0x800000;
    // Example: float 2^-15 gives e = 0 and shift 14, so 0x800000 >> 14 = 0x200, which is 512·2^-24
    // = 2^-15.
    int shift = 14 - e;
    uint32_t half = mantissa >> shift;
    uint32_t rest = mantissa & ((1u << shift) - 1);
    uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1))) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
  uint32_t rest = mantissa & 0x1fff;
  // A mantissa carry into the exponent is intended; at e = 30 it yields 0x7C00, which is infinity.
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;  // a carry rounds up the exponent
  return static_cast<uint16_t>(sign | half);
}

Picture ToLinearHalf(const Picture& bgra) {
  Picture out = Picture::Blank(bgra.width, bgra.height, kFormatRgba16Float);
  const auto& linear = LinearHalves();
  const uint16_t one = FloatToHalf(1.0f);
  for (uint32_t y = 0; y < bgra.height; ++y) {
    const uint8_t* in = bgra.Row(y);
    uint8_t* row = out.Row(y);
    for (uint32_t x = 0; x < bgra.width; ++x) {
      // Swaps blue and red into RGBA order and sets alpha to 1.0, ignoring the source alpha.
      uint16_t rgba[4] = {linear[in[4 * x + 2]], linear[in[4 * x + 1]], linear[in[4 * x]], one};
      std::memcpy(row + 8 * x, rgba, sizeof rgba);
    }
  }
  return out;
}

Picture ToGammaBgra(const Picture& linear) {
  Picture out = Picture::Blank(linear.width, linear.height, kFormatBgra8);
  const auto& gamma = GammaBytes();
  for (uint32_t y = 0; y < linear.height; ++y) {
    const uint8_t* in = linear.Row(y);
    uint8_t* row = out.Row(y);
    for (uint32_t x = 0; x < linear.width; ++x) {
      uint16_t rgba[4];
      std::memcpy(rgba, in + 8 * x, sizeof rgba);
      row[4 * x] = gamma[rgba[2]];
      row[4 * x + 1] = gamma[rgba[1]];
      row[4 * x + 2] = gamma[rgba[0]];
      row[4 * x + 3] = 255;
    }
  }
  return out;
}

// Returns a copy when the picture already has the format; any other target takes the BGRA path.
Picture Converted(const Picture& picture, uint32_t format) {
  if (picture.format == format) return picture;
  if (format == kFormatRgba16Float) return ToLinearHalf(picture);
  return ToGammaBgra(picture);
}

Picture TestPicture(uint32_t width, uint32_t height, uint32_t format) {
  Picture bgra = Picture::Blank(width, height, kFormatBgra8);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = bgra.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      Bgr p = TestPixel(x, y, width, height);
      row[4 * x] = p.b;
      row[4 * x + 1] = p.g;
      row[4 * x + 2] = p.r;
      row[4 * x + 3] = 255;
    }
  }
  return Converted(bgra, format);
}

}  // namespace machine
