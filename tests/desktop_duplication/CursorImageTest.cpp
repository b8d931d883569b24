// Cursor images built from the bitmaps of each shape kind.
#include <windows.h>

#include "CursorImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <vector>

#include "TempMachine.h"

namespace {

// The pixels read back from BuildCursorImage's buffer, with the size and pitch it reported; built
// is false when it returned null.
struct Image {
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, row order
  int width = 0, height = 0, pitch = 0;
  bool built = false;
};

class CursorImageTest : public test_support::MachineTest {
 protected:
  // The image BuildCursorImage makes from the bitmaps of the shape.
  Image Build(const machine::CursorShape& shape) {
    // Makes the shape the machine's current cursor, so that the real GetCursorInfo and GetIconInfo
    // calls hand back its bitmaps.
    machine_->SetCursorShape(shape);
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetCursorInfo(&info));
    ICONINFO icon = {};
    EXPECT_TRUE(GetIconInfo(info.hCursor, &icon));
    Image image;
    BYTE* bits = BuildCursorImage(icon, &image.width, &image.height, &image.pitch);
    // GetIconInfo's bitmaps belong to the caller, and hbmColor is null for a monochrome cursor, so
    // only the mask is deleted without a check.
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    DeleteObject(icon.hbmMask);
    image.built = bits != nullptr;
    // A null buffer reads no rows. Each row starts at a multiple of the pitch, and the four bytes
    // of a pixel are joined little-endian into 0xAARRGGBB.
    for (int row = 0; bits && row < image.height; ++row)
      for (int column = 0; column < image.width; ++column) {
        const BYTE* p = bits + row * image.pitch + column * 4;
        image.pixels.push_back(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
      }
    // Runs on null too, which free ignores.
    free(bits);
    return image;
  }
};

TEST_F(CursorImageTest, AColourCursorWithAlphaKeepsItsPixels) {
  std::vector<uint32_t> pixels(32 * 32);
  // Multiplying by 2654435761 spreads the values. The OR gives every pixel an alpha byte of at
  // least 1, so the image counts as having alpha; pixel 1, for example, is 0x9F3779B1.
  for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint32_t>(k * 2654435761u) | 0x01000000u;
  std::vector<bool> everywhere(32 * 32, true);  // a mask is ignored when any alpha is set
  Image image = Build(machine::CursorShape::Color(32, 32, 0, 0, pixels, everywhere));
  ASSERT_TRUE(image.built);
  EXPECT_EQ(image.width, 32);
  EXPECT_EQ(image.height, 32);
  // 32 pixels of 4 bytes each.
  EXPECT_EQ(image.pitch, 128);
  EXPECT_EQ(image.pixels, pixels);
}

TEST_F(CursorImageTest, AColourCursorWithoutAlphaTakesItFromTheMask) {
  for (int width : {32, 24, 40}) {  // 24 and 40: mask rows padded to 16 bits in the bitmap
    SCOPED_TRACE(width);
    std::vector<bool> mask(static_cast<size_t>(width) * 32, false);
    // Every third pixel is masked: it must come out with alpha 0 and the rest with 0xFF, and the
    // colour is kept in both.
    for (size_t k = 0; k < mask.size(); k += 3) mask[k] = true;
    Image image = Build(machine::CursorShape::Color(width, 32, 0, 0,
                                                    std::vector<uint32_t>(mask.size(), 0x00123456u), mask));
    ASSERT_TRUE(image.built);
    for (size_t k = 0; k < mask.size(); ++k)
      ASSERT_EQ(image.pixels[k], mask[k] ? 0x00123456u : 0xFF123456u) << "pixel " << k;
  }
}

TEST_F(CursorImageTest, ACursorOfFewerThan32BitsGivesNoImage) {
  // Every depth below 32 bits per pixel is expected to give no image at all.
  for (uint16_t bits : {1, 4, 8, 16, 24}) {
    SCOPED_TRACE(bits);
    EXPECT_FALSE(Build(machine::CursorShape::LowColor(32, 32, bits)).built);
  }
}

TEST_F(CursorImageTest, AMonochromeMaskTwiceTheHeightGivesTheFourPixelKindsRowByRow) {
  // (AND, XOR) = (1, 0) transparent, (1, 1) and (0, 0) opaque black, (0, 1) opaque white.
  const uint32_t kinds[2][2] = {{0xFF000000u, 0xFFFFFFFFu}, {0x00000000u, 0xFF000000u}};
  for (int width : {32, 24, 20}) {  // 24 and 20: rows padded to 16 bits in the bitmap
    SCOPED_TRACE(width);
    std::vector<bool> a(static_cast<size_t>(width) * 32), x(a.size());
    for (size_t k = 0; k < a.size(); ++k) {
      // Mixed formulas put all four AND/XOR combinations in scattered positions, so a shifted or
      // misread bit shows up.
      a[k] = (k * 7 + k / 5) % 3 == 0;
      x[k] = (k * 13 + k / 3) % 4 < 2;
    }
    Image image = Build(machine::CursorShape::Mono(width, 32, 0, 0, a, x));
    ASSERT_TRUE(image.built);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, 32);
    // The output rows are packed at 4 bytes a pixel, even where the bitmap rows were padded.
    EXPECT_EQ(image.pitch, width * 4);
    // kinds is indexed first by the AND bit and then by the XOR bit.
    for (size_t k = 0; k < image.pixels.size(); ++k)
      ASSERT_EQ(image.pixels[k], kinds[a[k]][x[k]]) << "pixel " << k;
  }
}

TEST_F(CursorImageTest, NoReadableBitmapGivesNoImage) {
  ICONINFO icon = {};
  int width = 0, height = 0, pitch = 0;
  // With neither a mask nor a colour bitmap, there is nothing to read.
  EXPECT_EQ(BuildCursorImage(icon, &width, &height, &pitch), nullptr);
  // A handle value that is no real bitmap must also give null rather than an image.
  icon.hbmColor = reinterpret_cast<HBITMAP>(0x7777);
  EXPECT_EQ(BuildCursorImage(icon, &width, &height, &pitch), nullptr);
}

}  // namespace
