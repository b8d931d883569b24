#pragma once
// The machine's mouse cursor: its position on the desktop, whether it shows, and its shape
// as the cursor's bitmaps hold it (the bits GetBitmapBits returns). A fresh machine shows a
// 32 x 32 arrow with alpha at the centre of the default display.
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

// The shape kinds Windows cursors come in, told apart by the bitmaps:
// - colour with alpha: a 32-bit colour bitmap whose alpha bytes are not all 0;
// - colour without alpha: a 32-bit colour bitmap with alpha 0, made transparent by the mask;
// - colour of fewer than 32 bits per pixel (colorBitsPerPixel 1 to 24);
// - monochrome: no colour bitmap; the mask is twice the height, AND mask above XOR mask.
struct CursorShape {
  int32_t width = 0;
  int32_t height = 0;  // of the cursor; a monochrome mask bitmap has twice as many rows
  uint32_t hotspotX = 0;
  uint32_t hotspotY = 0;
  uint16_t colorBitsPerPixel = 0;  // 0: monochrome
  std::vector<uint8_t> colorBits;  // height rows of WidthBytes(width, colorBitsPerPixel)
  std::vector<uint8_t> maskBits;   // MaskHeight() rows of WidthBytes(width, 1)

  bool Monochrome() const { return colorBitsPerPixel == 0; }
  int32_t MaskHeight() const { return Monochrome() ? 2 * height : height; }
  // A bitmap row in bytes, padded to 16 bits as for bmWidthBytes.
  static int32_t WidthBytes(int32_t width, int bitsPerPixel);

  // A 32-bit cursor from BGRA pixels (row order, 0xAARRGGBB as a little-endian word); the
  // AND mask is set where andMask says (empty: nowhere).
  static CursorShape Color(int32_t width, int32_t height, uint32_t hotspotX, uint32_t hotspotY,
                           const std::vector<uint32_t>& bgra, const std::vector<bool>& andMask = {});
  // A cursor of fewer than 32 bits per pixel; the bits are zero.
  static CursorShape LowColor(int32_t width, int32_t height, uint16_t bitsPerPixel);
  // A monochrome cursor from its AND and XOR bits per pixel (row order).
  static CursorShape Mono(int32_t width, int32_t height, uint32_t hotspotX, uint32_t hotspotY,
                          const std::vector<bool>& andBits, const std::vector<bool>& xorBits);
  // The arrow of a fresh machine: white with a black outline, alpha outside it 0, hot spot
  // at its tip (0, 0).
  static CursorShape Arrow();
};

struct CursorState {
  int32_t x = 960;
  int32_t y = 540;
  bool showing = true;
  // Changes with every new shape, as the cursor handle does; GetCursorInfo hands it out.
  uint32_t shapeId = 1;
  CursorShape shape = CursorShape::Arrow();
  // Test control: GetCursorInfo fails with this error code when it is not 0.
  uint32_t infoError = 0;
};

// The cursor of the current machine (HALVETOR_MACHINE).
CursorState ReadCursor();
void WriteCursor(const CursorState& cursor);

// The same for the machine of one directory.
CursorState ReadCursor(const std::string& machineDirectory);
void WriteCursor(const std::string& machineDirectory, const CursorState& cursor);

}  // namespace machine
