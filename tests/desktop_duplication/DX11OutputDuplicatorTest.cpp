// Output duplication of the machine's displays: initialisation, BGRA frames copied as they
// are, floating-point frames converted with the gamma shader, time-outs, pointer-only frames,
// the cursor drawn into the copy and access loss after a mode change.
#include <windows.h>

#include "DX11OutputDuplicator.h"
#include "SkarvelApi.h"

#include <machine/Displays.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "TempMachine.h"

namespace {

using machine::Picture;

// A single small display mode keeps the frame copies and the CPU reference loops cheap.
const uint64_t kMonitor = machine::Displays::kFirstMonitor;
const uint32_t kWidth = 320, kHeight = 200;
// The linear sampler may weigh a neighbouring texel by a step of its sub-texel precision
// (1/256), which the steep gamma near black turns into a few steps of the 8-bit result.
const int kGammaTolerance = 4;

// Goes through uintptr_t so that the display's 64-bit id becomes a handle of the same value in
// both 32- and 64-bit builds.
HMONITOR Monitor(uint64_t value) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(value)); }

class DuplicationTest : public test_support::MachineTest {
 protected:
  // Each test starts with exactly one display of the known size at kMonitor.
  void SetUp() override {
    machine::Display display;
    display.monitor = kMonitor;
    display.width = kWidth;
    display.height = kHeight;
    displays_.Replace({display});
  }

  // An ASSERT in a helper returns only from the helper, so a failure here does not stop the
  // calling test.
  void UseHighDynamicRange() { ASSERT_TRUE(displays_.SetHighDynamicRange(kMonitor, true)); }

  // A fresh duplicator for the first display.
  void Start() {
    // reset destroys any earlier duplicator before Init runs on the new one, so a test can start
    // again after losing access.
    duplicator_.reset(new DX11OutputDuplicator());
    ASSERT_TRUE(duplicator_->Init(Monitor(kMonitor))) << machine_->DebugOutput();
  }

  // Nulls *copy first, so a failing call leaves the null that the tests check. The frame
  // information is thrown away.
  HRESULT Acquire(ID3D11Texture2D** copy, UINT timeoutMs = 2000, bool drawCursor = false, POINT position = {}) {
    DXGI_OUTDUPL_FRAME_INFO info;
    *copy = nullptr;
    return duplicator_->AcquireNextFrame(timeoutMs, copy, &info, drawCursor, &position);
  }

  // The copy's pixels with rows packed.
  Picture Read(ID3D11Texture2D* copy) {
    D3D11_TEXTURE2D_DESC desc;
    copy->GetDesc(&desc);
    Picture picture = Picture::Blank(desc.Width, desc.Height, machine::kFormatBgra8);
    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(duplicator_->Context()->Map(copy, 0, D3D11_MAP_READ_WRITE, 0, &mapped), S_OK);
    for (uint32_t y = 0; y < desc.Height; ++y)
      memcpy(picture.Row(y), static_cast<const BYTE*>(mapped.pData) + y * mapped.RowPitch, desc.Width * 4);
    duplicator_->Context()->Unmap(copy, 0);
    return picture;
  }

  // The next new frame's pixels.
  Picture AcquirePicture(bool drawCursor = false, POINT position = {}) {
    ID3D11Texture2D* copy = nullptr;
    HRESULT hr = Acquire(&copy, 2000, drawCursor, position);
    EXPECT_EQ(hr, S_OK);
    if (hr != S_OK || !copy) return Picture();
    Picture picture = Read(copy);
    copy->Release();
    return picture;
  }

  // Every pixel different from its neighbours and never pure green.
  static Picture Pattern(uint32_t width, uint32_t height) {
    Picture picture = Picture::Blank(width, height, machine::kFormatBgra8);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* p = picture.Row(y) + x * 4;
        p[0] = static_cast<uint8_t>(x * 7 + y);
        p[1] = static_cast<uint8_t>(y * 3 + x / 2);
        p[2] = static_cast<uint8_t>(x ^ y) | 1;
        p[3] = 255;
      }
    return picture;
  }

  // Negative values clamp to 0, and results past 1 clamp to 255. For example, 0.5 → 0.5^(1/2.2) ≈
  // 0.730 → 186.
  static uint8_t Gamma(float linear) {
    float value = std::pow(std::max(linear, 0.0f), 1.0f / 2.2f);
    return static_cast<uint8_t>(std::lround(std::min(value, 1.0f) * 255.0f));
  }

  // The shader's conversion on the CPU: each colour channel raised to 1/2.2, alpha 255.
  static Picture Reference(const Picture& source) {
    Picture expected = Picture::Blank(source.width, source.height, machine::kFormatBgra8);
    for (uint32_t y = 0; y < source.height; ++y)
      for (uint32_t x = 0; x < source.width; ++x) {
        uint8_t* out = expected.Row(y) + x * 4;
        for (int c = 0; c < 3; ++c) {
          // R, G, B of the half-float picture become the R, G and B bytes (BGRA order).
          float value = source.format == machine::kFormatRgba16Float
                            ? machine::HalfToFloat(reinterpret_cast<const uint16_t*>(source.Row(y) + x * 8)[c])
                            : source.Row(y)[x * 4 + 2 - c] / 255.0f;
          out[2 - c] = Gamma(value);
        }
        out[3] = 255;
      }
    return expected;
  }

  // Largest difference of any channel, with where it is.
  static int Difference(const Picture& got, const Picture& expected, std::string* where) {
    EXPECT_EQ(got.pixels.size(), expected.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < got.pixels.size() && i < expected.pixels.size(); ++i) {
      int difference = std::abs(got.pixels[i] - expected.pixels[i]);
      if (difference > worst) {
        worst = difference;
        *where = "byte " + std::to_string(i) + ": " + std::to_string(got.pixels[i]) + " for " +
                 std::to_string(expected.pixels[i]);
      }
    }
    return worst;
  }

  // machine_ belongs to the base class, which is built before this member, so its directory
  // already exists here.
  machine::Displays displays_ = machine::Displays(machine_.Directory());
  std::unique_ptr<DX11OutputDuplicator> duplicator_;
};

TEST_F(DuplicationTest, InitFindsTheDisplaysOutput) {
  Start();
  const DXGI_OUTPUT_DESC& desc = duplicator_->OutputDesc();
  EXPECT_EQ(desc.Monitor, Monitor(kMonitor));
  EXPECT_TRUE(desc.AttachedToDesktop);
  EXPECT_EQ(desc.DesktopCoordinates.right - desc.DesktopCoordinates.left, static_cast<LONG>(kWidth));
  EXPECT_EQ(desc.DesktopCoordinates.bottom - desc.DesktopCoordinates.top, static_cast<LONG>(kHeight));
  // Init's log must hold these messages in this order.
  std::string said = machine_->DebugOutput();
  EXPECT_NE(said.find("EnumAdapters1\ngiAdapter->GetDesc success\nadapterDesc.DedicatedVideoMemory != 0\nEnumOutputs\n"),
            std::string::npos)
      << said;
}

TEST_F(DuplicationTest, AnOutputNotAttachedToTheDesktopIsNotChosen) {
  machine::Display display = *displays_.Find(kMonitor);
  display.attached = false;
  displays_.Replace({display});
  DX11OutputDuplicator duplicator;
  EXPECT_FALSE(duplicator.Init(Monitor(kMonitor)));
  std::string said = machine_->DebugOutput();
  // The unattached output is skipped, so no device is created and Init fails.
  EXPECT_NE(said.find("EnumOutputs\nD3D11 create device failed!\n"), std::string::npos) << said;
}

TEST_F(DuplicationTest, TheCallersFrameInformationIsTheDuplicationsOwn) {
  Start();
  // Drains the test picture shown at the start, so that only the two queued frames are counted.
  AcquirePicture();
  ASSERT_TRUE(displays_.QueueFrame(kMonitor, Pattern(kWidth, kHeight)));
  ASSERT_TRUE(displays_.QueueFrame(kMonitor, Pattern(kWidth, kHeight)));
  DXGI_OUTDUPL_FRAME_INFO info;
  // Filling with 0xCD shows that the fields checked below are written by the call and not left
  // over.
  memset(&info, 0xCD, sizeof info);
  ID3D11Texture2D* copy = nullptr;
  POINT position = {};
  ASSERT_EQ(duplicator_->AcquireNextFrame(2000, &copy, &info, false, &position), S_OK);
  copy->Release();
  // Both queued frames show up in a single acquire.
  EXPECT_EQ(info.AccumulatedFrames, 2u);
  EXPECT_EQ(info.LastPresentTime.QuadPart, displays_.Snapshot(kMonitor)->updates.lastPresentTime);
  // A pointer-only update: the success code 2, and the record says why.
  ASSERT_TRUE(displays_.QueuePointer(kMonitor, 10, 20));
  copy = nullptr;
  // No copy is made, no frames are counted, and the pointer position still comes back in the
  // record.
  EXPECT_EQ(duplicator_->AcquireNextFrame(2000, &copy, &info, false, &position), static_cast<HRESULT>(2));
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(info.AccumulatedFrames, 0u);
  EXPECT_EQ(info.PointerPosition.Position.x, 10);
}

TEST_F(DuplicationTest, ABgraFrameIsCopiedUntouchedIntoAStagingCopy) {
  Start();
  Picture picture = Pattern(kWidth, kHeight);
  ASSERT_TRUE(displays_.QueueFrame(kMonitor, picture));
  ID3D11Texture2D* copy = nullptr;
  ASSERT_EQ(Acquire(&copy), S_OK);
  ASSERT_NE(copy, nullptr);
  D3D11_TEXTURE2D_DESC desc;
  copy->GetDesc(&desc);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(desc.Width, kWidth);
  EXPECT_EQ(desc.Height, kHeight);
  // A staging texture with no bind flags and CPU read and write is what lets the caller map it.
  EXPECT_EQ(desc.Usage, D3D11_USAGE_STAGING);
  EXPECT_EQ(desc.BindFlags, 0u);
  EXPECT_EQ(desc.CPUAccessFlags, static_cast<UINT>(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE));
  EXPECT_EQ(Read(copy).pixels, picture.pixels);

  // The copy is the caller's: writable, and its changes stay.
  D3D11_MAPPED_SUBRESOURCE mapped;
  ASSERT_EQ(duplicator_->Context()->Map(copy, 0, D3D11_MAP_READ_WRITE, 0, &mapped), S_OK);
  // Overwrites the first four pixels; byte 15 is the alpha of the fourth.
  memset(mapped.pData, 0x5A, 16);
  duplicator_->Context()->Unmap(copy, 0);
  EXPECT_EQ(Read(copy).pixels[15], 0x5A);
  copy->Release();
}

TEST_F(DuplicationTest, NothingNewTimesOutAndAPointerOnlyUpdateGivesNoCopy) {
  Start();
  AcquirePicture();  // the test picture the display shows at first
  ID3D11Texture2D* copy = nullptr;
  // With nothing queued, a short wait of 30 ms is enough to time out.
  EXPECT_EQ(Acquire(&copy, 30), DXGI_ERROR_WAIT_TIMEOUT);
  EXPECT_EQ(copy, nullptr);

  ASSERT_TRUE(displays_.QueuePointer(kMonitor, 10, 20));
  EXPECT_EQ(Acquire(&copy), DX11OutputDuplicator::kNoNewFrame);
  EXPECT_EQ(copy, nullptr);
  machine_->SetCursorPosition(30, 40);  // moving the mouse is a pointer update too
  EXPECT_EQ(Acquire(&copy), DX11OutputDuplicator::kNoNewFrame);
  EXPECT_EQ(copy, nullptr);

  Picture picture = Pattern(kWidth, kHeight);
  ASSERT_TRUE(displays_.QueueFrame(kMonitor, picture));
  // After pointer-only updates, a queued frame still arrives intact.
  EXPECT_EQ(AcquirePicture().pixels, picture.pixels);
}

TEST_F(DuplicationTest, AFloatingPointFrameIsConvertedWithTheGammaAndOpaque) {
  UseHighDynamicRange();
  Start();
  Picture linear = Picture::Blank(kWidth, kHeight, machine::kFormatRgba16Float);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint16_t* h = reinterpret_cast<uint16_t*>(linear.Row(y) + x * 8);
      // At x = kWidth − 1 red reaches 1.25, which tests the clamp to 255.
      h[0] = machine::FloatToHalf(static_cast<float>(x) / (kWidth - 1) * 1.25f);  // past 1 too
      h[1] = machine::FloatToHalf(static_cast<float>(y) / (kHeight - 1));
      h[2] = machine::FloatToHalf(static_cast<float>((x * 13 + y * 7) % 256) / 255.0f);
      h[3] = machine::FloatToHalf(0.25f);  // alpha is forced to 1
    }
  ASSERT_TRUE(displays_.QueueFrame(kMonitor, linear));
  std::string where;
  // Compared with the CPU gamma of each channel, within the sampler tolerance.
  EXPECT_LE(Difference(AcquirePicture(), Reference(linear), &where), kGammaTolerance) << where;
}

// The HDR test picture, once gamma-converted, must match the BGRA one within the same tolerance.
TEST_F(DuplicationTest, TheHighDynamicRangeTestPictureComesBackAsTheBgraOne) {
  UseHighDynamicRange();
  Start();
  std::string where;
  EXPECT_LE(Difference(AcquirePicture(), machine::TestPicture(kWidth, kHeight, machine::kFormatBgra8), &where), kGammaTolerance)
      << where;
}

TEST_F(DuplicationTest, ForcedConversionRunsABgraFrameThroughTheShader) {
  Start();
  // BGRA bytes then go through the shader too, so each one becomes Gamma(byte / 255); byte 128
  // gives about 186.
  duplicator_->SetForceConvert(true);
  Picture picture = Pattern(kWidth, kHeight);
  ASSERT_TRUE(displays_.QueueFrame(kMonitor, picture));
  std::string where;
  EXPECT_LE(Difference(AcquirePicture(), Reference(picture), &where), kGammaTolerance) << where;
}

TEST_F(DuplicationTest, TheCursorIsDrawnIntoTheCopyAtTheGivenPosition) {
  Start();
  Picture picture = Pattern(kWidth, kHeight);
  ASSERT_TRUE(displays_.QueueFrame(kMonitor, picture));
  // The default cursor's tip lands exactly on the given position.
  Picture got = AcquirePicture(true, POINT{100, 50});  // the arrow, hot spot at its tip
  ASSERT_EQ(got.width, kWidth);
  auto pixel = [&](const Picture& p, uint32_t x, uint32_t y) {
    uint32_t value;
    memcpy(&value, p.Row(y) + x * 4, 4);
    return value;
  };
  // The tip pixel is opaque black, the pixel just inside the arrow is white, and pixels beside and
  // below-left of it are untouched.
  EXPECT_EQ(pixel(got, 100, 50), 0xFF000000u);  // outline
  EXPECT_EQ(pixel(got, 101, 52), 0xFFFFFFFFu);  // inside
  EXPECT_EQ(pixel(got, 102, 50), pixel(picture, 102, 50));  // beside the tip
  EXPECT_EQ(pixel(got, 99, 60), pixel(picture, 99, 60));
}

TEST_F(DuplicationTest, AModeChangeLosesAccessAndANewHandleSeesTheNewMode) {
  Start();
  AcquirePicture();
  ASSERT_TRUE(displays_.SetMode(kMonitor, 640, 480, machine::kFormatBgra8));
  ID3D11Texture2D* copy = nullptr;
  // After the mode change every acquire fails with no copy, and the second call shows the state
  // sticks.
  EXPECT_EQ(Acquire(&copy), DXGI_ERROR_ACCESS_LOST);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(Acquire(&copy), DXGI_ERROR_ACCESS_LOST);  // until the caller starts anew
  // A fresh duplicator picks up 640×480, which starts with the machine's test picture.
  Start();
  Picture got = AcquirePicture();
  EXPECT_EQ(got.width, 640u);
  EXPECT_EQ(got.pixels, machine::TestPicture(640, 480, machine::kFormatBgra8).pixels);
}

struct BrokenShader {
  const char* name;
  const char* vertex;
  const char* pixel;
};

TEST_F(DuplicationTest, AShaderThatDoesNotCompileFailsInitCleanly) {
  // The unbalanced parenthesis and brace keep this from compiling.
  const char* kBroken = "float4 mainVS( : SV_Position {";
  const char* kVertex = "float4 mainVS(uint id : SV_VertexID) : SV_Position { return float4(0, 0, 0, 1); }";
  const char* kPixel = "float4 mainPS() : SV_Target { return float4(1, 1, 1, 1); }";
  const BrokenShader cases[] = {{"vertex shader", kBroken, kPixel}, {"pixel shader", kVertex, kBroken}};
  for (const BrokenShader& c : cases) {
    SCOPED_TRACE(c.name);
    machine_->ClearDebugOutput();
    DX11OutputDuplicator duplicator;
    duplicator.SetShaderSources(c.vertex, c.pixel);
    EXPECT_FALSE(duplicator.Init(Monitor(kMonitor)));
    EXPECT_NE(machine_->DebugOutput().find("D3D11 compile shader failed!"), std::string::npos);
    ID3D11Texture2D* copy = nullptr;
    DXGI_OUTDUPL_FRAME_INFO info;
    // A duplicator whose Init failed must refuse to acquire, even with a null position.
    EXPECT_EQ(duplicator.AcquireNextFrame(0, &copy, &info, false, nullptr), E_FAIL);
  }
  // The replacement sources themselves are sound.
  DX11OutputDuplicator duplicator;
  // The same good sources compile and init, so each failure above comes from kBroken alone.
  duplicator.SetShaderSources(kVertex, kPixel);
  EXPECT_TRUE(duplicator.Init(Monitor(kMonitor))) << machine_->DebugOutput();
}

class SkarvelExportsOnDisplayTest : public DuplicationTest {
 protected:
  // Loads the DLL and resolves its exports into api_. TearDown frees the library only when it was
  // loaded.
  void SetUp() override {
    DuplicationTest::SetUp();
    library_ = LoadLibraryW(L"Skarvel.dll");
    ASSERT_NE(library_, nullptr) << GetLastError();
    ASSERT_TRUE(api_.Load(library_));
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
  }
  HMODULE library_ = nullptr;
  SkarvelApi api_ = {};
};

TEST_F(SkarvelExportsOnDisplayTest, ANullHandleIsRefusedOrIgnored) {
  const DXGI_OUTPUT_DESC* desc = nullptr;
  // Each export that returns a status gives E_FAIL for a null handle; Unmap and Destroy return
  // nothing and must just return.
  EXPECT_EQ(api_.GetOutputDescription(nullptr, &desc), E_FAIL);
  ID3D11Texture2D* copy = nullptr;
  POINT position = {0, 0};
  EXPECT_EQ(api_.AcquireNextFrame(nullptr, 0, &copy, true, &position), E_FAIL);
  EXPECT_EQ(copy, nullptr);
  D3D11_MAPPED_SUBRESOURCE mapped;
  EXPECT_EQ(api_.Map(nullptr, nullptr, &mapped), E_FAIL);
  BYTE pixel[4] = {};
  EXPECT_EQ(api_.DrawCursor(nullptr, pixel, 4, 1, 1, &position), E_FAIL);
  api_.Unmap(nullptr, nullptr);
  api_.Destroy(nullptr);
}

TEST_F(SkarvelExportsOnDisplayTest, InitForAMonitorNoOutputShowsFails) {
  // A non-null starting value shows that a failed Init writes null into the handle; no display has
  // id 0x999.
  void* handle = reinterpret_cast<void*>(1);
  EXPECT_FALSE(api_.Init(&handle, Monitor(0x999)));
  EXPECT_EQ(handle, nullptr);
  std::string said = machine_->DebugOutput();
  EXPECT_NE(said.find("EnumOutputs\nD3D11 create device failed!\n"), std::string::npos) << said;
}

TEST_F(SkarvelExportsOnDisplayTest, ACallerCapturesMapsAndDrawsThroughTheExports) {
  void* handle = nullptr;
  ASSERT_TRUE(api_.Init(&handle, Monitor(kMonitor))) << machine_->DebugOutput();
  const DXGI_OUTPUT_DESC* desc = nullptr;
  // A null pointer for the description is accepted and still succeeds.
  EXPECT_EQ(api_.GetOutputDescription(handle, nullptr), S_OK);
  ASSERT_EQ(api_.GetOutputDescription(handle, &desc), S_OK);
  EXPECT_EQ(desc->Monitor, Monitor(kMonitor));

  Picture picture = Pattern(kWidth, kHeight);
  ASSERT_TRUE(displays_.QueueFrame(kMonitor, picture));
  POINT position = {5, 6};
  ID3D11Texture2D* copy = nullptr;
  ASSERT_EQ(api_.AcquireNextFrame(handle, 2000, &copy, false, &position), S_OK);
  D3D11_MAPPED_SUBRESOURCE mapped;
  ASSERT_EQ(api_.Map(handle, copy, &mapped), S_OK);
  BYTE* bits = static_cast<BYTE*>(mapped.pData);
  // Only the first row is checked against the pattern, at the mapped address.
  EXPECT_EQ(memcmp(bits, picture.Row(0), kWidth * 4), 0);
  EXPECT_EQ(api_.DrawCursor(handle, bits, mapped.RowPitch, kWidth, kHeight, &position), S_OK);
  // (5, 6) is the arrow's tip, so that pixel becomes opaque black: B, G, R = 0 and A = 0xFF.
  EXPECT_EQ(bits[6 * mapped.RowPitch + 5 * 4 + 3], 255);
  EXPECT_EQ(memcmp(bits + 6 * mapped.RowPitch + 5 * 4, "\0\0\0\xFF", 4), 0);  // the arrow's tip
  // A null buffer with zero sizes succeeds without drawing.
  EXPECT_EQ(api_.DrawCursor(handle, nullptr, 0, 0, 0, nullptr), S_OK);
  // Unmap comes first, then the caller releases its copy, and the handle is destroyed last.
  api_.Unmap(handle, copy);
  copy->Release();
  api_.Destroy(handle);
}

}  // namespace
