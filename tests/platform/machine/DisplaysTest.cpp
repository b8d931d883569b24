// The machine's displays, their pictures and PNG files.
#include <machine/Displays.h>
#include <machine/Png.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "TempMachine.h"

namespace {

using machine::Displays;
using machine::Picture;

// Gives each test a Displays object built on the temporary machine's directory.
class DisplaysTest : public test_support::MachineTest {
 protected:
  Displays displays_{machine_.Directory()};
};

// Builds a BGRA picture where every fourth byte (alpha) is 255 and the other bytes take the low
// byte of i * 13 + seed. For example, with seed 5, byte 0 is 5 and byte 1 is 18.
Picture Pattern(uint32_t width, uint32_t height, uint8_t seed) {
  Picture picture = Picture::Blank(width, height, machine::kFormatBgra8);
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 13 + seed);
  return picture;
}

TEST(HalfFloat, ConvertsAndRoundsToNearestEven) {
  struct Case {
    float value;
    uint16_t half;
  } cases[] = {{0.0f, 0x0000}, {1.0f, 0x3c00}, {-2.0f, 0xc000}, {0.5f, 0x3800}, {65504.0f, 0x7bff},
               {1e6f, 0x7c00}, {5.960464477539063e-08f, 0x0001}, {1.0009765625f, 0x3c01},
               // halfway between 0x3c00 and 0x3c01: to the even one
               {1.00048828125f, 0x3c00}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.half, machine::FloatToHalf(c.value)) << c.value;
    // The infinity and the halfway value cannot come back as the float they came from, so only the
    // other cases are checked both ways.
    if (c.half != 0x7c00 && c.value != 1.00048828125f) {
      EXPECT_EQ(c.value, machine::HalfToFloat(c.half)) << c.value;
    }
  }
  EXPECT_TRUE(std::isinf(machine::HalfToFloat(0x7c00)));
  // A NaN must stay a NaN after going to half and back.
  EXPECT_TRUE(std::isnan(machine::HalfToFloat(machine::FloatToHalf(NAN))));
}

TEST(TestPicture, InLinearLightGivesTheSamePictureBackThroughTheGamma) {
  Picture bgra = machine::TestPicture(200, 120, machine::kFormatBgra8);
  Picture back = machine::ToGammaBgra(machine::TestPicture(200, 120, machine::kFormatRgba16Float));
  ASSERT_EQ(bgra.pixels.size(), back.pixels.size());
  // Each byte may differ by at most one, since going through linear half floats and back can
  // round.
  for (size_t i = 0; i < bgra.pixels.size(); ++i) ASSERT_LE(std::abs(bgra.pixels[i] - back.pixels[i]), 1) << i;
  // The top-left marker is white, the last bar black.
  EXPECT_EQ(255, bgra.Row(0)[0]);
  // 4 * 199 is the byte offset of the last pixel in row 0: four bytes per pixel, width 200.
  EXPECT_EQ(0, bgra.Row(0)[4 * 199]);
}

TEST_F(DisplaysTest, PngFilesRoundTripAndBadOnesAreRefused) {
  Picture picture = Pattern(33, 17, 5);
  std::string path = machine_.Directory() + "/p.png";
  ASSERT_TRUE(machine::WritePng(path, picture));
  Picture read;
  std::string error;
  ASSERT_TRUE(machine::ReadPng(path, &read, &error)) << error;
  EXPECT_EQ(33u, read.width);
  EXPECT_EQ(17u, read.height);
  // The pixels must match byte for byte, alpha included.
  EXPECT_TRUE(read.pixels == picture.pixels);

  EXPECT_FALSE(machine::ReadPng(machine_.Directory() + "/missing.png", &read, &error));
  EXPECT_FALSE(error.empty());
  // A flipped byte breaks a checksum; a cut file ends early.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The three broken files are the first half of the file, the file with byte 40 replaced by 0x7f,
  // and the file with its first six bytes replaced by a GIF signature.
  for (std::string broken : {bytes.substr(0, bytes.size() / 2), std::string(bytes).replace(40, 1, "\x7f"),
                             std::string("GIF89a") + bytes.substr(6)}) {
    // Truncates and rewrites the same path, so each case is read on its own.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << broken;
    error.clear();
    EXPECT_FALSE(machine::ReadPng(path, &read, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(DisplaysTest, AddedDisplaysGetTheirOwnHandleAndName) {
  // A new machine starts with exactly one display.
  ASSERT_EQ(1u, displays_.List().size());
  machine::Display second;
  second.left = 1920;
  second.width = 1024;
  second.height = 768;
  uint64_t monitor = displays_.Add(second);
  EXPECT_NE(Displays::kFirstMonitor, monitor);
  auto added = displays_.Find(monitor);
  ASSERT_TRUE(added);
  // The second display gets the next device name, DISPLAY2.
  EXPECT_EQ(std::wstring(L"\\\\.\\DISPLAY2"), added->deviceName);
  EXPECT_EQ(1920, added->left);
  EXPECT_TRUE(displays_.Remove(monitor));
  EXPECT_FALSE(displays_.Find(monitor));
  // Removing a handle that is already gone reports false.
  EXPECT_FALSE(displays_.Remove(monitor));
}

TEST_F(DisplaysTest, ModeChangesCountAndShowTheNewTestPicture) {
  uint64_t generation = displays_.Find(Displays::kFirstMonitor)->modeGeneration;
  // A zero width is refused.
  EXPECT_FALSE(displays_.SetMode(Displays::kFirstMonitor, 0, 600, machine::kFormatBgra8));
  EXPECT_FALSE(displays_.SetMode(Displays::kFirstMonitor, 800, 600, 28));  // R8G8B8A8 is no display format
  // 0x999 is a handle no display has, so the mode change fails.
  EXPECT_FALSE(displays_.SetMode(0x999, 800, 600, machine::kFormatBgra8));
  ASSERT_TRUE(displays_.SetMode(Displays::kFirstMonitor, 800, 600, machine::kFormatBgra8));
  auto display = displays_.Find(Displays::kFirstMonitor);
  // The generation was read before the three refused calls, so only the successful SetMode
  // counted, and by exactly one.
  EXPECT_EQ(generation + 1, display->modeGeneration);
  EXPECT_TRUE(displays_.CurrentPicture(Displays::kFirstMonitor)->pixels ==
              machine::TestPicture(800, 600, machine::kFormatBgra8).pixels);
}

TEST_F(DisplaysTest, PicturesAreConvertedAndRepackedForTheDisplay) {
  // The display runs in half floats while the frame below is queued in BGRA8, so QueueFrame has to
  // convert it.
  ASSERT_TRUE(displays_.SetMode(Displays::kFirstMonitor, 8, 4, machine::kFormatRgba16Float));
  // Rows with a gap after each, as a mapped texture has them.
  Picture padded = Picture::Blank(8, 4, machine::kFormatBgra8);
  // Eight BGRA pixels take 32 bytes, so a pitch of 40 leaves an 8-byte gap after each row.
  padded.pitch = 40;
  padded.pixels.assign(40 * 4, 0);
  Picture packed = Pattern(8, 4, 1);
  for (uint32_t y = 0; y < 4; ++y) std::memcpy(padded.Row(y), packed.Row(y), 32);
  ASSERT_TRUE(displays_.QueueFrame(Displays::kFirstMonitor, padded));
  auto shown = displays_.CurrentPicture(Displays::kFirstMonitor);
  ASSERT_TRUE(shown);
  EXPECT_EQ(machine::kFormatRgba16Float, shown->format);
  // The shown picture equals the packed pattern converted to linear half, so the gap bytes were
  // dropped and none leaked into the output.
  EXPECT_TRUE(shown->pixels == machine::ToLinearHalf(packed).pixels);
}

TEST_F(DisplaysTest, AHeldPictureOverwrittenByNewerOnesReadsTheNewest) {
  ASSERT_TRUE(displays_.SetMode(Displays::kFirstMonitor, 16, 16, machine::kFormatBgra8));
  ASSERT_TRUE(displays_.QueueFrame(Displays::kFirstMonitor, Pattern(16, 16, 1)));
  // Snapshot keeps a frame that can still be read after newer ones are queued.
  auto held = displays_.Snapshot(Displays::kFirstMonitor);
  ASSERT_TRUE(held);
  Picture read = Picture::Blank(16, 16, machine::kFormatBgra8);
  // Reads the held frame into a packed buffer using that buffer's own pitch.
  ASSERT_TRUE(held->frame->ReadInto(read.pixels.data(), read.pitch));
  EXPECT_TRUE(read.pixels == Pattern(16, 16, 1).pixels);
  // Two newer pictures leave the held one in place; the third takes its slot.
  ASSERT_TRUE(displays_.QueueFrame(Displays::kFirstMonitor, Pattern(16, 16, 2)));
  ASSERT_TRUE(displays_.QueueFrame(Displays::kFirstMonitor, Pattern(16, 16, 3)));
  ASSERT_TRUE(held->frame->ReadInto(read.pixels.data(), read.pitch));
  EXPECT_TRUE(read.pixels == Pattern(16, 16, 1).pixels);
  // The third picture queued after the snapshot reuses the held frame's slot, so the held frame
  // now reads as pattern 4.
  ASSERT_TRUE(displays_.QueueFrame(Displays::kFirstMonitor, Pattern(16, 16, 4)));
  ASSERT_TRUE(held->frame->ReadInto(read.pixels.data(), read.pitch));
  EXPECT_TRUE(read.pixels == Pattern(16, 16, 4).pixels);
}

TEST_F(DisplaysTest, PngPicturesMustFitTheMode) {
  ASSERT_TRUE(displays_.SetMode(Displays::kFirstMonitor, 10, 10, machine::kFormatBgra8));
  std::string fits = machine_.Directory() + "/fits.png", wrong = machine_.Directory() + "/wrong.png";
  ASSERT_TRUE(machine::WritePng(fits, Pattern(10, 10, 7)));
  ASSERT_TRUE(machine::WritePng(wrong, Pattern(11, 10, 7)));
  std::string error;
  // A PNG of the mode's exact size is queued and shown pixel for pixel.
  EXPECT_TRUE(displays_.QueuePng(Displays::kFirstMonitor, fits, &error)) << error;
  EXPECT_TRUE(displays_.CurrentPicture(Displays::kFirstMonitor)->pixels == Pattern(10, 10, 7).pixels);
  EXPECT_FALSE(displays_.QueuePng(Displays::kFirstMonitor, wrong, &error));
  // The refusal names the PNG's size, 11 x 10, in the error text.
  EXPECT_NE(std::string::npos, error.find("11 x 10")) << error;
}

}  // namespace
