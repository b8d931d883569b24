#include "CursorImage.h"

#include <cstdlib>
#include <cstring>

namespace {

// A bitmap's description and bits (rows bmWidthBytes apart, as GetBitmapBits gives them).
struct BitmapBits {
  BITMAP description;
  BYTE* bits;
};

bool DescribeBitmap(HBITMAP bitmap, BITMAP* description) {
  if (!bitmap || GetObjectW(bitmap, sizeof(BITMAP), description) != static_cast<int>(sizeof(BITMAP))) return false;
  return description->bmWidth > 0 && description->bmHeight > 0 && description->bmWidthBytes > 0;
}

size_t BitsSize(const BitmapBits& bitmap) {
  return static_cast<size_t>(bitmap.description.bmWidthBytes) * static_cast<size_t>(bitmap.description.bmHeight);
}

// NULL bits when the bitmap cannot be described, allocated or read.
BitmapBits ReadBitmap(HBITMAP bitmap) {
  BitmapBits result = {};
  if (!DescribeBitmap(bitmap, &result.description)) return result;
  const size_t size = BitsSize(result);
  result.bits = static_cast<BYTE*>(malloc(size));
  if (result.bits && GetBitmapBits(bitmap, static_cast<LONG>(size), result.bits) != static_cast<LONG>(size)) {
    free(result.bits);
    result.bits = NULL;
  }
  return result;
}

// The mask bit of a pixel, counting rows of the whole bitmap: rows lie bmWidthBytes apart,
// padded to 16 bits, so a row does not start where the bits of the one above end. A bit past
// the bits read counts as 0.
bool MaskBit(const BitmapBits& mask, LONG row, LONG column) {
  const size_t index = static_cast<size_t>(row) * static_cast<size_t>(mask.description.bmWidthBytes) +
                       static_cast<size_t>(column) / 8;
  if (index >= BitsSize(mask)) return false;
  return (mask.bits[index] >> (7 - column % 8)) & 1;
}

bool AllAlphaZero(const BYTE* bits, const BITMAP& description) {
  for (LONG row = 0; row < description.bmHeight; ++row) {
    const BYTE* pixel = bits + static_cast<size_t>(row) * static_cast<size_t>(description.bmWidthBytes);
    for (LONG column = 0; column < description.bmWidth; ++column)
      if (pixel[column * 4 + 3] != 0) return false;
  }
  return true;
}

// A colour cursor without alpha is opaque where its AND mask is 0.
void TakeAlphaFromMask(BYTE* bits, const BITMAP& description, HBITMAP maskBitmap) {
  BitmapBits mask = ReadBitmap(maskBitmap);
  if (!mask.bits) return;
  if (AllAlphaZero(bits, description)) {
    const LONG rows = description.bmHeight < mask.description.bmHeight ? description.bmHeight : mask.description.bmHeight;
    const LONG columns = description.bmWidth < mask.description.bmWidth ? description.bmWidth : mask.description.bmWidth;
    for (LONG row = 0; row < rows; ++row) {
      BYTE* pixel = bits + static_cast<size_t>(row) * static_cast<size_t>(description.bmWidthBytes);
      for (LONG column = 0; column < columns; ++column) pixel[column * 4 + 3] = MaskBit(mask, row, column) ? 0 : 255;
    }
  }
  free(mask.bits);
}

BYTE* MonochromeImage(HBITMAP maskBitmap, int* width, int* height, int* pitch) {
  BitmapBits mask = ReadBitmap(maskBitmap);
  if (!mask.bits) return NULL;
  const int w = mask.description.bmWidth;
  const int h = mask.description.bmHeight / 2;  // the AND mask above the XOR mask
  BYTE* image = h > 0 ? static_cast<BYTE*>(calloc(static_cast<size_t>(w) * static_cast<size_t>(h), 4)) : NULL;
  if (image) {
    for (int row = 0; row < h; ++row)
      for (int column = 0; column < w; ++column) {
        const bool andBit = MaskBit(mask, row, column);
        const bool xorBit = MaskBit(mask, h + row, column);
        BYTE* pixel = image + (static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(column)) * 4;
        // A screen-inverting pixel (AND 1, XOR 1) is drawn opaque black.
        const BYTE level = !andBit && xorBit ? 255 : 0;
        pixel[0] = pixel[1] = pixel[2] = level;
        pixel[3] = andBit && !xorBit ? 0 : 255;
      }
    *width = w;
    *height = h;
    *pitch = w * 4;
  }
  free(mask.bits);
  return image;
}

}  // namespace

BYTE* BuildCursorImage(const ICONINFO& icon, int* width, int* height, int* pitch) {
  BITMAP color;
  if (DescribeBitmap(icon.hbmColor, &color)) {
    BitmapBits bits = ReadBitmap(icon.hbmColor);
    if (bits.bits) {
      if (color.bmBitsPixel < 32 || color.bmWidthBytes < color.bmWidth * 4) {
        free(bits.bits);
        return NULL;
      }
      TakeAlphaFromMask(bits.bits, color, icon.hbmMask);
      *width = color.bmWidth;
      *height = color.bmHeight;
      *pitch = color.bmWidthBytes;
      return bits.bits;
    }
  }
  return MonochromeImage(icon.hbmMask, width, height, pitch);
}
