// The mouse cursor, copies of it and the bitmaps of its shape, in Windows' layouts.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "TempMachine.h"

namespace {

// Each test gets a machine of its own through MachineTest. machine_ sets the cursor state
// directly, and the API calls report it back.
class CursorTest : public test_support::MachineTest {
 protected:
  // Sets cbSize first, because GetCursorInfo refuses a wrong size. A failed call records a test
  // failure but still returns the zeroed struct.
  CURSORINFO Info() {
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetCursorInfo(&info));
    return info;
  }

  // GetObjectW returns the number of bytes it wrote, which must be the whole BITMAP.
  static BITMAP Describe(HBITMAP bitmap) {
    BITMAP description = {};
    EXPECT_EQ(GetObjectW(bitmap, sizeof description, &description), static_cast<int>(sizeof description));
    return description;
  }

  // Rows are padded to bmWidthBytes, so the buffer is bmWidthBytes × bmHeight. For example, a
  // 32×32 monochrome cursor has a 4-byte-wide mask 64 rows high, which gives 256 bytes.
  static std::vector<uint8_t> Bits(HBITMAP bitmap) {
    BITMAP description = Describe(bitmap);
    std::vector<uint8_t> bits(static_cast<size_t>(description.bmWidthBytes * description.bmHeight));
    EXPECT_EQ(GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data()), static_cast<LONG>(bits.size()));
    return bits;
  }
};

TEST_F(CursorTest, AFreshMachineShowsAnArrowAtTheDisplaysCentre) {
  CURSORINFO info = Info();
  // Two DWORDs, an eight-byte handle and a POINT make 24 bytes, which is the 64-bit layout.
  EXPECT_EQ(sizeof info, 24u);
  EXPECT_EQ(info.flags, static_cast<DWORD>(CURSOR_SHOWING));
  EXPECT_NE(info.hCursor, nullptr);
  EXPECT_EQ(info.ptScreenPos.x, 960);
  EXPECT_EQ(info.ptScreenPos.y, 540);
  POINT position = {};
  ASSERT_TRUE(GetCursorPos(&position));
  EXPECT_EQ(position.x, 960);
  EXPECT_EQ(Info().hCursor, info.hCursor);  // the same shape keeps its handle
}

TEST_F(CursorTest, PositionVisibilityAndFailuresComeFromTheMachine) {
  // With visibility off, flags reads 0. The negative x comes back as given, not clamped to the
  // display.
  machine_->SetCursorPosition(-5, 7, false);
  CURSORINFO info = Info();
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.ptScreenPos.x, -5);
  EXPECT_EQ(info.ptScreenPos.y, 7);

  // One byte short of the struct's size is refused with ERROR_INVALID_PARAMETER.
  info.cbSize = sizeof info - 1;
  EXPECT_FALSE(GetCursorInfo(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // infoError on the machine's cursor state makes the next GetCursorInfo fail with that code.
  // cbSize is restored first, so the failure can only come from the machine.
  machine::CursorState cursor = machine_->Cursor();
  cursor.infoError = ERROR_ACCESS_DENIED;
  machine_->SetCursor(cursor);
  info.cbSize = sizeof info;
  EXPECT_FALSE(GetCursorInfo(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Expected layouts per shape. A monochrome mask stacks the AND and XOR planes in one bitmap, so
// its height is twice the cursor's. The colour fields are 0 when no colour bitmap exists.
struct ShapeCase {
  const char* name;
  machine::CursorShape shape;
  bool hasColor;
  LONG colorWidthBytes;
  WORD colorBitsPixel;
  LONG maskHeight;
  LONG maskWidthBytes;
};

TEST_F(CursorTest, EachShapeKindGivesWindowsBitmapLayouts) {
  std::vector<uint32_t> pixels(32 * 32, 0x80402010u);
  std::vector<bool> diagonal(32 * 32, false);
  // On a 32-wide grid, index i × 33 is row i, column i, which marks the diagonal.
  for (int i = 0; i < 32; ++i) diagonal[static_cast<size_t>(i * 33)] = true;
  // Row widths are rounded up to even byte counts. 32 pixels × 4 bytes gives 128. 33 pixels × 3
  // bytes is 99, padded to 100, and its 33-bit mask row is 5 bytes, padded to 6. A 20-wide
  // monochrome row is 3 bytes, padded to 4, and 8 rows double to 16.
  const ShapeCase cases[] = {
      {"colour with alpha", machine::CursorShape::Color(32, 32, 3, 4, pixels), true, 128, 32, 32, 4},
      {"colour with a mask", machine::CursorShape::Color(32, 32, 3, 4, std::vector<uint32_t>(32 * 32, 0x00FF0000u), diagonal),
       true, 128, 32, 32, 4},
      {"24 bits, odd width", machine::CursorShape::LowColor(33, 20, 24), true, 100, 24, 20, 6},
      {"monochrome", machine::CursorShape::Mono(32, 32, 3, 4, diagonal, diagonal), false, 0, 0, 64, 4},
      {"monochrome, 20 wide", machine::CursorShape::Mono(20, 8, 0, 0, {}, {}), false, 0, 0, 16, 4},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    machine_->SetCursorShape(c.shape);
    // The copy is a handle the test owns. GetIconInfo hands back new bitmaps that the caller must
    // delete, which the loop does before the next case.
    HICON copy = CopyIcon(Info().hCursor);
    ASSERT_NE(copy, nullptr);
    ICONINFO icon = {};
    ASSERT_TRUE(GetIconInfo(copy, &icon));
    // fIcon false marks a cursor, which is why the hotspot fields carry the shape's hotspot.
    EXPECT_FALSE(icon.fIcon);
    EXPECT_EQ(icon.xHotspot, c.shape.hotspotX);
    EXPECT_EQ(icon.yHotspot, c.shape.hotspotY);
    ASSERT_NE(icon.hbmMask, nullptr);
    BITMAP mask = Describe(icon.hbmMask);
    EXPECT_EQ(mask.bmWidth, c.shape.width);
    EXPECT_EQ(mask.bmHeight, c.maskHeight);
    EXPECT_EQ(mask.bmWidthBytes, c.maskWidthBytes);
    EXPECT_EQ(mask.bmBitsPixel, 1);
    EXPECT_EQ(mask.bmPlanes, 1);
    // The bits must match the shape's own maskBits byte for byte, row padding included.
    EXPECT_EQ(Bits(icon.hbmMask), c.shape.maskBits);
    EXPECT_EQ(icon.hbmColor != nullptr, c.hasColor);
    if (icon.hbmColor) {
      BITMAP color = Describe(icon.hbmColor);
      EXPECT_EQ(color.bmHeight, c.shape.height);
      EXPECT_EQ(color.bmWidthBytes, c.colorWidthBytes);
      EXPECT_EQ(color.bmBitsPixel, c.colorBitsPixel);
      EXPECT_EQ(Bits(icon.hbmColor), c.shape.colorBits);
      EXPECT_TRUE(DeleteObject(icon.hbmColor));
    }
    EXPECT_TRUE(DeleteObject(icon.hbmMask));
    // A second delete and a second destroy fail, which shows the first one really freed the
    // object.
    EXPECT_FALSE(DeleteObject(icon.hbmMask));
    EXPECT_TRUE(DestroyIcon(copy));
    EXPECT_FALSE(DestroyIcon(copy));
  }
}

TEST_F(CursorTest, AMaskBitIsTheLeftmostBitOfItsByte) {
  std::vector<bool> andBits(16 * 2, false), xorBits(16 * 2, false);
  andBits[0] = true;    // row 0, column 0
  andBits[16 + 9] = true;  // row 1, column 9
  xorBits[15] = true;   // row 0, column 15
  machine::CursorShape shape = machine::CursorShape::Mono(16, 2, 0, 0, andBits, xorBits);
  // A 16-wide row takes 2 bytes, and the AND plane (bytes 0–3) comes before the XOR plane (bytes
  // 4–7). Row 1, column 9 falls in byte 3, bit 6, giving 0x40. XOR row 0, column 15 is byte 5's
  // lowest bit, giving 0x01.
  EXPECT_EQ(shape.maskBits, (std::vector<uint8_t>{0x80, 0x00, 0x00, 0x40, 0x00, 0x01, 0x00, 0x00}));
}

TEST_F(CursorTest, ANewShapeGetsANewHandleAndTheOldOneStaysUsable) {
  // Taken before the shape changes, to show that the old handle keeps its old bitmaps.
  HCURSOR arrow = Info().hCursor;
  machine_->SetCursorShape(machine::CursorShape::Mono(32, 32, 0, 0, {}, {}));
  HCURSOR mono = Info().hCursor;
  EXPECT_NE(mono, arrow);
  HICON copy = CopyIcon(arrow);
  ASSERT_NE(copy, nullptr);
  ICONINFO icon = {};
  ASSERT_TRUE(GetIconInfo(copy, &icon));
  EXPECT_NE(icon.hbmColor, nullptr);  // still the arrow
  DeleteObject(icon.hbmColor);
  DeleteObject(icon.hbmMask);
  DestroyIcon(copy);

  // A handle value that was never issued fails with ERROR_INVALID_CURSOR_HANDLE rather than
  // faulting.
  EXPECT_EQ(CopyIcon(reinterpret_cast<HICON>(0x1234)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_CURSOR_HANDLE));
  BITMAP description;
  // A null bitmap gives 0 from both GetObjectW and GetBitmapBits.
  EXPECT_EQ(GetObjectW(nullptr, sizeof description, &description), 0);
  EXPECT_EQ(GetBitmapBits(nullptr, 4, &description), 0);
}

}  // namespace
