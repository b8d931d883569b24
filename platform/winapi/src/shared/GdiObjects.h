#pragma once
// The objects behind HBITMAP and HICON values: a bitmap with its bits as GetBitmapBits returns
// them, and a cursor copied from the machine's cursor. They live in the handle table.
#include "shared/KernelObject.h"

#include <machine/Cursor.h>

#include <cstdint>
#include <vector>

namespace winapi {

class BitmapObject : public KernelObject {
 public:
  BitmapObject(int32_t width, int32_t height, uint16_t bitsPerPixel, std::vector<uint8_t> bits);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  uint16_t BitsPerPixel() const { return bitsPerPixel_; }
  // Rows are padded to 16 bits.
  int32_t WidthBytes() const { return machine::CursorShape::WidthBytes(width_, bitsPerPixel_); }
  const std::vector<uint8_t>& Bits() const { return bits_; }

 private:
  int32_t width_;
  int32_t height_;
  uint16_t bitsPerPixel_;
  std::vector<uint8_t> bits_;  // exactly WidthBytes() x height bytes
};

HBITMAP InsertBitmap(int32_t width, int32_t height, uint16_t bitsPerPixel, std::vector<uint8_t> bits);

class CursorObject : public KernelObject {
 public:
  explicit CursorObject(machine::CursorShape shape) : shape_(std::move(shape)) {}
  const machine::CursorShape& Shape() const { return shape_; }

 private:
  machine::CursorShape shape_;
};

}  // namespace winapi
