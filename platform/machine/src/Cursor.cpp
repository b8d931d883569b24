/*
 * Stores the machine's cursor position, visibility and shape as a single text record, and builds
 * cursor shapes. ReadCursor parses the file through CursorOf, which rejects unknown keys and
 * bitmaps whose sizes disagree with the width, height and bits per pixel. WriteCursor writes the
 * same keys back on one line. The shape builders pack per-pixel inputs into rows padded to 16
 * bits, most significant bit first, which is the layout CheckShape measures.
 */
#include <machine/Cursor.h>

#include <machine/MachineDirectory.h>
#include <machine/StateFile.h>

#include "FieldText.h"
#include "StateRecord.h"

namespace machine {
namespace {

const char kKind[] = "cursor";

// The one record of the file; a file not written yet holds the default cursor.
CursorState CursorOf(const std::string& text);

StateFile Store(const std::string& machineDirectory) {
  // The callback parses any text with CursorOf and discards the result, so the only way it can
  // reject text is by throwing.
  return StateFile(machineDirectory + "/cursor.txt", StateFile::kVolatile,
                   [](const std::string& text) { CursorOf(text); });
}

// 'X' black outline, '.' white, ' ' transparent; rows shorter than 32 end transparent.
const char* const kArrow[] = {
    "X",          "XX",         "X.X",         "X..X",     "X...X",    "X....X",
    "X.....X",    "X......X",   "X.......X",   "X........X", "X.....XXXXX", "X..X..X",
    "X.X X..X",   "XX  X..X",   "X    X..X",   "     X..X", "      XX",
};

void SetBit(std::vector<uint8_t>& bits, size_t rowStart, int32_t x) {
  // Bits run from the high bit of each byte: x = 9 sets 0x40 in the second byte of the row.
  bits[rowStart + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

std::vector<uint8_t> MaskRows(int32_t width, int32_t height, const std::vector<bool>& bits) {
  int32_t rowBytes = CursorShape::WidthBytes(width, 1);
  std::vector<uint8_t> mask(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // bits is row-major with width entries per row; a shorter or empty vector leaves the
      // remaining pixels clear.
      size_t k = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      if (k < bits.size() && bits[k]) SetBit(mask, static_cast<size_t>(y) * static_cast<size_t>(rowBytes), x);
    }
  return mask;
}

CursorShape Sized(int32_t width, int32_t height, uint32_t hotspotX, uint32_t hotspotY) {
  CursorShape shape;
  shape.width = width;
  shape.height = height;
  shape.hotspotX = hotspotX;
  shape.hotspotY = hotspotY;
  return shape;
}

// The bitmaps are as large as the size says, so that whoever draws the cursor stays within them.
void CheckShape(const CursorShape& shape) {
  constexpr int32_t kLargest = 32768;  // keeps the row arithmetic within 32 bits
  if (shape.width < 0 || shape.height < 0 || shape.width > kLargest || shape.height > kLargest ||
      shape.colorBitsPerPixel > 32)
    throw StoreDamage("a cursor size out of range");
  const size_t maskBytes = static_cast<size_t>(CursorShape::WidthBytes(shape.width, 1)) *
                           static_cast<size_t>(shape.MaskHeight());
  // A monochrome shape must carry no color bytes at all.
  const size_t colorBytes = shape.Monochrome() ? 0
                                               : static_cast<size_t>(CursorShape::WidthBytes(
                                                     shape.width, shape.colorBitsPerPixel)) *
                                                     static_cast<size_t>(shape.height);
  if (shape.maskBits.size() != maskBytes || shape.colorBits.size() != colorBytes)
    throw StoreDamage("cursor bitmaps that are not of the cursor's size");
}

CursorState CursorOf(const std::string& text) {
  CursorState cursor;
  if (text.empty()) return cursor;
  // When there is no newline, find returns npos and npos + 1 is 0. So the only text that passes is
  // text whose one newline is its last character.
  if (text.find('\n') + 1 != text.size()) throw StoreDamage("not one cursor record");
  StateRecord record = StateRecord::Parse(text);
  if (record.kind != kKind) throw StoreDamage("a record of no known kind: " + record.kind);
  record.OnlyKeys({"x", "y", "showing", "shapeId", "infoError", "width", "height", "hotspotX", "hotspotY",
                   "bitsPerPixel", "color", "mask"});
  cursor.x = record.Get<int32_t>("x", cursor.x);
  cursor.y = record.Get<int32_t>("y", cursor.y);
  // A record without this key leaves the cursor showing.
  cursor.showing = record.Get<uint8_t>("showing", 1) != 0;
  cursor.shapeId = record.Get<uint32_t>("shapeId", cursor.shapeId);
  // A missing infoError reads as 0, not as the struct's default.
  cursor.infoError = record.Get<uint32_t>("infoError", 0);
  CursorShape& shape = cursor.shape;
  shape.width = record.Get<int32_t>("width", shape.width);
  shape.height = record.Get<int32_t>("height", shape.height);
  shape.hotspotX = record.Get<uint32_t>("hotspotX", shape.hotspotX);
  shape.hotspotY = record.Get<uint32_t>("hotspotY", shape.hotspotY);
  shape.colorBitsPerPixel = record.Get<uint16_t>("bitsPerPixel", shape.colorBitsPerPixel);
  shape.colorBits = record.Bytes("color");
  shape.maskBits = record.Bytes("mask");
  // Checked after every field is read, so a damaged bitmap throws before the cursor reaches the
  // caller.
  CheckShape(shape);
  return cursor;
}

}  // namespace

int32_t CursorShape::WidthBytes(int32_t width, int bitsPerPixel) {
  // Rounds the bit count up to whole 16-bit units. For example, width 33 at 1 bit gives (33 + 15)
  // / 16 * 2 = 6 bytes; at 32 bits, every pixel takes exactly 4 bytes.
  return (width * bitsPerPixel + 15) / 16 * 2;
}

CursorShape CursorShape::Color(int32_t width, int32_t height, uint32_t hotspotX, uint32_t hotspotY,
                               const std::vector<uint32_t>& bgra, const std::vector<bool>& andMask) {
  CursorShape shape = Sized(width, height, hotspotX, hotspotY);
  shape.colorBitsPerPixel = 32;
  // This equals WidthBytes(width, 32) * height, since 32-bit rows never need padding, so
  // CheckShape accepts it.
  shape.colorBits.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  for (size_t k = 0; k < bgra.size() && k * 4 < shape.colorBits.size(); ++k)
    for (int byte = 0; byte < 4; ++byte) shape.colorBits[k * 4 + byte] = static_cast<uint8_t>(bgra[k] >> (8 * byte));
  shape.maskBits = MaskRows(width, height, andMask);
  return shape;
}

CursorShape CursorShape::LowColor(int32_t width, int32_t height, uint16_t bitsPerPixel) {
  CursorShape shape = Sized(width, height, 0, 0);
  shape.colorBitsPerPixel = bitsPerPixel;
  shape.colorBits.assign(static_cast<size_t>(WidthBytes(width, bitsPerPixel)) * static_cast<size_t>(height), 0);
  // An empty list leaves every mask bit clear.
  shape.maskBits = MaskRows(width, height, {});
  return shape;
}

CursorShape CursorShape::Mono(int32_t width, int32_t height, uint32_t hotspotX, uint32_t hotspotY,
                              const std::vector<bool>& andBits, const std::vector<bool>& xorBits) {
  CursorShape shape = Sized(width, height, hotspotX, hotspotY);
  shape.maskBits = MaskRows(width, height, andBits);
  std::vector<uint8_t> xorRows = MaskRows(width, height, xorBits);
  // The AND rows come first, then the XOR rows, in one mask buffer of twice the height.
  shape.maskBits.insert(shape.maskBits.end(), xorRows.begin(), xorRows.end());
  return shape;
}

CursorShape CursorShape::Arrow() {
  const int32_t size = 32;
  std::vector<uint32_t> pixels(size * size, 0);
  std::vector<bool> andMask(size * size, true);
  int32_t y = 0;
  for (const char* row : kArrow) {
    for (int32_t x = 0; row[x]; ++x) {
      if (row[x] == ' ') continue;
      // Drawn pixels are opaque, and the AND mask is cleared only under them, so every other pixel
      // stays transparent.
      pixels[static_cast<size_t>(y * size + x)] = row[x] == 'X' ? 0xFF000000u : 0xFFFFFFFFu;
      andMask[static_cast<size_t>(y * size + x)] = false;
    }
    ++y;
  }
  // The hotspot is the top-left pixel, where the arrow's tip is drawn.
  return Color(size, size, 0, 0, pixels, andMask);
}

CursorState ReadCursor(const std::string& machineDirectory) { return CursorOf(Store(machineDirectory).Read()); }

void WriteCursor(const std::string& machineDirectory, const CursorState& cursor) {
  StateRecord record{kKind, {}};
  record.SetNumber("x", cursor.x);
  record.SetNumber("y", cursor.y);
  record.SetNumber("showing", cursor.showing);
  record.SetNumber("shapeId", cursor.shapeId);
  record.SetNumber("infoError", cursor.infoError);
  const CursorShape& shape = cursor.shape;
  record.SetNumber("width", shape.width);
  record.SetNumber("height", shape.height);
  record.SetNumber("hotspotX", shape.hotspotX);
  record.SetNumber("hotspotY", shape.hotspotY);
  record.SetNumber("bitsPerPixel", shape.colorBitsPerPixel);
  record.SetBytes("color", shape.colorBits);
  record.SetBytes("mask", shape.maskBits);
  // The trailing newline is what CursorOf's one-record check expects.
  Store(machineDirectory).Write(record.Text() + "\n");
}

CursorState ReadCursor() { return ReadCursor(MachineDirectory::Current()); }

void WriteCursor(const CursorState& cursor) { WriteCursor(MachineDirectory::Current(), cursor); }

}  // namespace machine
