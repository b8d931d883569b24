// Drawing the machine's cursor into a BGRA image: position and hot spot, clipping at every
// edge, the cache and when it is refreshed.
#include <windows.h>

#include "DX11OutputDuplicator.h"

#include <gtest/gtest.h>

#include <vector>

#include "TempMachine.h"

namespace {

const UINT kWidth = 40, kHeight = 24;
const UINT kPitch = kWidth * 4 + 16;  // padding that must stay untouched
const uint32_t kBackground = 0x00102030u;
const int kCursorSize = 8;
const uint32_t kHotspotX = 2, kHotspotY = 3;

// Opaque, each pixel different: 0xFF, row, column, 0x40.
uint32_t CursorPixel(int column, int row) { return 0xFF000040u | static_cast<uint32_t>(row) << 16 | static_cast<uint32_t>(column) << 8; }

class DrawCursorTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    std::vector<uint32_t> pixels;
    for (int row = 0; row < kCursorSize; ++row)
      for (int column = 0; column < kCursorSize; ++column) pixels.push_back(CursorPixel(column, row));
    machine_->SetCursorShape(machine::CursorShape::Color(kCursorSize, kCursorSize, kHotspotX, kHotspotY, pixels));
  }

  std::vector<BYTE> Draw(LONG x, LONG y) {
    std::vector<BYTE> image = Blank();
    POINT position = {x, y};
    duplicator_.DrawCursor(image.data(), kPitch, kWidth, kHeight, &position);
    return image;
  }

  static std::vector<BYTE> Blank() {
    std::vector<BYTE> image(kPitch * kHeight, 0xEE);
    for (UINT row = 0; row < kHeight; ++row)
      for (UINT column = 0; column < kWidth; ++column) Put(image, column, row, kBackground);
    return image;
  }

  static void Put(std::vector<BYTE>& image, UINT column, UINT row, uint32_t pixel) {
    memcpy(&image[row * kPitch + column * 4], &pixel, 4);
  }

  // The image with the cursor's top-left corner at (x0, y0), cut at the image's edges.
  static std::vector<BYTE> Expected(long x0, long y0) {
    std::vector<BYTE> image = Blank();
    for (long row = 0; row < kCursorSize; ++row)
      for (long column = 0; column < kCursorSize; ++column) {
        long x = x0 + column, y = y0 + row;
        if (x >= 0 && y >= 0 && x < static_cast<long>(kWidth) && y < static_cast<long>(kHeight))
          Put(image, static_cast<UINT>(x), static_cast<UINT>(y), CursorPixel(static_cast<int>(column), static_cast<int>(row)));
      }
    return image;
  }

  // GetCursorInfo fails from now on.
  void FailCursorInfo() {
    machine::CursorState cursor = machine_->Cursor();
    cursor.infoError = ERROR_ACCESS_DENIED;
    machine_->SetCursor(cursor);
  }

  DX11OutputDuplicator duplicator_;
};

struct EdgeCase {
  const char* name;
  LONG x, y;  // the position given; the cursor's corner is 2 left and 3 up of it
  bool drawn;
};

TEST_F(DrawCursorTest, TheCursorIsCutAtEveryEdgeAndNeverAboveTheImage) {
  const EdgeCase cases[] = {
      {"inside", 10, 10, true},
      {"hot spot at the origin", static_cast<LONG>(kHotspotX), static_cast<LONG>(kHotspotY), true},
      {"past the right edge", kWidth - 3, 5, true},
      {"past the bottom", 12, kHeight - 2, true},
      {"past the bottom-right corner", kWidth - 1, kHeight - 1, true},
      {"past the left edge", -3, 6, true},
      {"past the left edge, all but one column", -5, 6, true},
      {"left of the image", -6, 6, true},
      {"right of the image", kWidth + 2, 6, true},
      {"below the image", 10, kHeight + 3, true},
      {"top above the image", 10, 2, false},
      {"top above and left", -3, 0, false},
      {"far away", -2000000000, 2000000000, true},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> expected = c.drawn ? Expected(c.x - 2, c.y - 3) : Blank();
    EXPECT_EQ(Draw(c.x, c.y), expected);
  }
}

TEST_F(DrawCursorTest, EveryBlendedPixelEndsOpaque) {
  machine_->SetCursorShape(machine::CursorShape::Color(4, 1, 0, 0, {0x00000000u, 0x00010101u, 0x80000000u, 0xFFFFFFFFu}));
  std::vector<BYTE> image = Draw(0, 0);
  const uint32_t expected[4] = {0xFF102030u, 0xFF112131u, 0xFF081018u, 0xFFFFFFFFu};
  for (int column = 0; column < 4; ++column) {
    uint32_t pixel;
    memcpy(&pixel, &image[column * 4], 4);
    EXPECT_EQ(pixel, expected[column]) << "column " << column;
  }
}

TEST_F(DrawCursorTest, AHiddenCursorDrawsNothingButKeepsTheCacheAndThePosition) {
  EXPECT_EQ(Draw(10, 10), Expected(8, 7));
  machine_->SetCursorPosition(0, 0, false);
  EXPECT_EQ(Draw(20, 12), Blank());
  // Without cursor information the cache is drawn where the last call put it.
  FailCursorInfo();
  EXPECT_EQ(Draw(30, 15), Expected(18, 9));
}

TEST_F(DrawCursorTest, NoImageLeavesTheCacheAndThePositionAlone) {
  EXPECT_EQ(Draw(10, 10), Expected(8, 7));
  POINT elsewhere = {30, 15};
  duplicator_.DrawCursor(nullptr, kPitch, kWidth, kHeight, &elsewhere);
  FailCursorInfo();
  EXPECT_EQ(Draw(20, 20), Expected(8, 7));
}

TEST_F(DrawCursorTest, ANewCursorHandleRebuildsTheImage) {
  EXPECT_EQ(Draw(10, 10), Expected(8, 7));
  machine_->SetCursorShape(machine::CursorShape::Mono(16, 1, 0, 0, std::vector<bool>(16, false), std::vector<bool>(16, true)));
  std::vector<BYTE> expected = Blank();
  for (UINT column = 5; column < 21; ++column) Put(expected, column, 4, 0xFFFFFFFFu);
  EXPECT_EQ(Draw(5, 4), expected);
  // A cursor of fewer than 32 bits per pixel is never drawn.
  machine_->SetCursorShape(machine::CursorShape::LowColor(16, 16, 24));
  EXPECT_EQ(Draw(5, 4), Blank());
}

TEST_F(DrawCursorTest, AShapeChangedBehindTheSameHandleIsNotReadAgain) {
  EXPECT_EQ(Draw(10, 10), Expected(8, 7));
  machine::CursorState cursor = machine_->Cursor();
  cursor.shape = machine::CursorShape::LowColor(kCursorSize, kCursorSize, 24);  // never drawn if read
  machine_->SetCursor(cursor);
  EXPECT_EQ(Draw(10, 10), Expected(8, 7));
}

TEST_F(DrawCursorTest, NothingIsWrittenBelowTheLastRow) {
  std::vector<BYTE> image = Blank();
  const size_t imageBytes = image.size();
  image.resize(imageBytes + kCursorSize * kPitch, 0xEE);  // rows past the image's height
  POINT position = {10, static_cast<LONG>(kHeight) - 2};  // the corner 3 rows up: 5 rows inside
  duplicator_.DrawCursor(image.data(), kPitch, kWidth, kHeight, &position);
  EXPECT_EQ(std::vector<BYTE>(image.begin(), image.begin() + imageBytes), Expected(8, kHeight - 5));
  EXPECT_EQ(std::vector<BYTE>(image.begin() + imageBytes, image.end()), std::vector<BYTE>(kCursorSize * kPitch, 0xEE));
}

TEST_F(DrawCursorTest, A24PixelWideMonochromeCursorIsDrawnAsItsShapeIs) {
  // A pointer leaning right with a white edge, an inverting tail at the bottom left and
  // nothing but the image in the right half of the lower rows.
  const char* const rows[] = {
      "BW                      ",
      "BBWW                    ",
      "BBBBWW                  ",
      "BBBBBBWW                ",
      "BBBBBBBBWW              ",
      "BBBBBBBBBBWWWWWWWWWWWWWW",
      "II  BB                  ",
      "III   BB                ",
  };
  const int width = 24, height = 8;
  std::vector<bool> a, x;
  for (const char* row : rows)
    for (int column = 0; column < width; ++column) {
      // (AND, XOR): black (0, 0), white (0, 1), inverting (1, 1), transparent (1, 0).
      a.push_back(row[column] == ' ' || row[column] == 'I');
      x.push_back(row[column] == 'W' || row[column] == 'I');
    }
  machine_->SetCursorShape(machine::CursorShape::Mono(width, height, 0, 0, a, x));
  std::vector<BYTE> expected = Blank();
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const char kind = rows[row][column];
      // A transparent pixel leaves the image's colour, now opaque; an inverting one is black.
      const uint32_t pixel = kind == ' ' ? kBackground | 0xFF000000u : kind == 'W' ? 0xFFFFFFFFu : 0xFF000000u;
      Put(expected, static_cast<UINT>(4 + column), static_cast<UINT>(2 + row), pixel);
    }
  EXPECT_EQ(Draw(4, 2), expected);
}

TEST_F(DrawCursorTest, NoCursorIsDrawnWithoutCursorInformationAtFirst) {
  FailCursorInfo();
  EXPECT_EQ(Draw(10, 10), Blank());
}

}  // namespace
