// Adapters, outputs and output duplication of the machine's displays.
#include <machine/Displays.h>
#include <machine/Png.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TempMachine.h"
#include "d3d11/GraphicsTest.h"

namespace {

using graphics_test::Com;

// SetUp gives every test a factory and the first adapter. displays_ changes the machine's displays
// through its directory, and the outputs and duplications seen through DXGI are expected to follow
// those changes.
class OutputDuplicationTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CreateDXGIFactory1(IID_IDXGIFactory2, factory_.OutVoid()));
    ASSERT_EQ(S_OK, factory_->EnumAdapters1(0, adapter_.Out()));
  }

  // A device on the first adapter and a duplication of its output number index.
  void Duplicate(UINT index = 0) {
    Com<IDXGIOutput> output;
    ASSERT_EQ(S_OK, adapter_->EnumOutputs(index, output.Out()));
    Com<IDXGIOutput1> output1;
    ASSERT_EQ(S_OK, output->QueryInterface(IID_IDXGIOutput1, output1.OutVoid()));
    ASSERT_EQ(S_OK, D3D11CreateDevice(adapter_.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                      D3D11_SDK_VERSION, gpu_.device.Out(), nullptr, gpu_.context.Out()));
    ASSERT_EQ(S_OK, output1->DuplicateOutput(gpu_.device.Get(), duplication_.Out()));
  }

  // The resource reference is dropped on return, but the frame stays acquired until ReleaseFrame,
  // and image keeps its own reference. On failure the resource pointer must stay null.
  HRESULT Acquire(UINT timeoutMs, DXGI_OUTDUPL_FRAME_INFO* info, Com<ID3D11Texture2D>* image = nullptr) {
    Com<IDXGIResource> resource;
    HRESULT hr = duplication_->AcquireNextFrame(timeoutMs, info, resource.Out());
    if (SUCCEEDED(hr) && image) {
      EXPECT_EQ(S_OK, resource->QueryInterface(IID_ID3D11Texture2D, image->OutVoid()));
    }
    if (FAILED(hr)) {
      EXPECT_FALSE(resource);
    }
    return hr;
  }

  // The picture of the acquired image, read through a staging copy.
  machine::Picture Read(ID3D11Texture2D* image) {
    D3D11_TEXTURE2D_DESC desc;
    image->GetDesc(&desc);
    // Eight bytes per pixel for the FP16 RGBA mode, otherwise four for BGRA8.
    UINT bytes = desc.Format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
    machine::Picture picture = machine::Picture::Blank(
        desc.Width, desc.Height, desc.Format == DXGI_FORMAT_R16G16B16A16_FLOAT ? machine::kFormatRgba16Float
                                                                              : machine::kFormatBgra8);
    picture.pixels = graphics_test::ReadBack(gpu_, image, bytes);
    return picture;
  }

  // Built from the machine_ directory of the base class, which is constructed before any member of
  // this class.
  machine::Displays displays_{machine_.Directory()};
  Com<IDXGIFactory2> factory_;
  Com<IDXGIAdapter1> adapter_;
  graphics_test::Gpu gpu_;
  // Declared last, so it is destroyed first, before the device and adapter it was made from.
  Com<IDXGIOutputDuplication> duplication_;
};

// Blue follows x, green follows 3 * y and red follows x ^ y, each wrapping at 256 through the
// cast. The seed shifts blue and green, so different seeds give different pictures. Example: x =
// 300 with seed 1 stores 301 - 256 = 45 in blue.
machine::Picture Gradient(uint32_t width, uint32_t height, uint8_t seed) {
  machine::Picture picture = machine::Picture::Blank(width, height, machine::kFormatBgra8);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = picture.Row(y) + 4 * x;
      p[0] = static_cast<uint8_t>(x + seed);
      p[1] = static_cast<uint8_t>(y * 3 + seed);
      p[2] = static_cast<uint8_t>(x ^ y);
      p[3] = 255;
    }
  return picture;
}

TEST_F(OutputDuplicationTest, TheDefaultMachineHasOneFullHdDisplay) {
  DXGI_ADAPTER_DESC1 adapterDesc;
  ASSERT_EQ(S_OK, adapter_->GetDesc1(&adapterDesc));
  // The adapter must report a non-empty description.
  EXPECT_NE(0, adapterDesc.Description[0]);
  Com<IDXGIOutput> output;
  ASSERT_EQ(S_OK, adapter_->EnumOutputs(0, output.Out()));
  DXGI_OUTPUT_DESC desc;
  ASSERT_EQ(S_OK, output->GetDesc(&desc));
  EXPECT_EQ(std::wstring(L"\\\\.\\DISPLAY1"), desc.DeviceName);
  EXPECT_EQ(0, desc.DesktopCoordinates.left);
  EXPECT_EQ(0, desc.DesktopCoordinates.top);
  EXPECT_EQ(1920, desc.DesktopCoordinates.right);
  EXPECT_EQ(1080, desc.DesktopCoordinates.bottom);
  EXPECT_TRUE(desc.AttachedToDesktop);
  EXPECT_EQ(DXGI_MODE_ROTATION_IDENTITY, desc.Rotation);
  // The output's monitor handle must be the handle that Displays reports for its first monitor.
  EXPECT_EQ(reinterpret_cast<HMONITOR>(machine::Displays::kFirstMonitor), desc.Monitor);
  Com<IDXGIOutput> none;
  // There is only one output, and the failed call must leave the pointer null.
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, adapter_->EnumOutputs(1, none.Out()));
  EXPECT_FALSE(none);
  Com<IDXGIAdapter1> past;
  UINT count = 0;
  // Counts adapters until the first call that is not S_OK, then checks below that this call was
  // NOT_FOUND rather than some other error.
  while (true) {
    Com<IDXGIAdapter1> a;
    if (factory_->EnumAdapters1(count, a.Out()) != S_OK) break;
    ++count;
  }
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, factory_->EnumAdapters1(count, past.Out()));
}

TEST_F(OutputDuplicationTest, OutputsFollowTheDisplaysSetUp) {
  machine::Display left, right;
  left.width = 1280;
  left.height = 720;
  right.left = 1280;
  right.width = 800;
  right.height = 600;
  right.rotation = DXGI_MODE_ROTATION_ROTATE90;
  displays_.Replace({left, right});
  // List returns the displays that were made, each with the monitor handle used in the checks
  // below.
  std::vector<machine::Display> made = displays_.List();
  ASSERT_EQ(2u, made.size());
  Com<IDXGIOutput> output;
  ASSERT_EQ(S_OK, adapter_->EnumOutputs(1, output.Out()));
  DXGI_OUTPUT_DESC desc;
  ASSERT_EQ(S_OK, output->GetDesc(&desc));
  EXPECT_EQ(std::wstring(L"\\\\.\\DISPLAY2"), desc.DeviceName);
  EXPECT_EQ(reinterpret_cast<HMONITOR>(made[1].monitor), desc.Monitor);
  EXPECT_NE(made[0].monitor, made[1].monitor);
  // A display turned by 90 degrees is as high on the desktop as its mode is wide.
  EXPECT_EQ((RECT{1280, 0, 1280 + 600, 800}).right, desc.DesktopCoordinates.right);
  EXPECT_EQ(800, desc.DesktopCoordinates.bottom);
  EXPECT_EQ(DXGI_MODE_ROTATION_ROTATE90, desc.Rotation);
}

TEST_F(OutputDuplicationTest, TheFirstFrameIsTheTestPictureThenTheWaitTimesOut) {
  ASSERT_NO_FATAL_FAILURE(Duplicate());
  DXGI_OUTDUPL_DESC desc;
  duplication_->GetDesc(&desc);
  EXPECT_EQ(1920u, desc.ModeDesc.Width);
  EXPECT_EQ(DXGI_FORMAT_B8G8R8A8_UNORM, desc.ModeDesc.Format);
  // The desktop image lives in video memory, so frames arrive as textures.
  EXPECT_FALSE(desc.DesktopImageInSystemMemory);

  DXGI_OUTDUPL_FRAME_INFO info{};
  Com<ID3D11Texture2D> image;
  // A zero timeout is enough, because a new duplication has its first frame ready at once.
  ASSERT_EQ(S_OK, Acquire(0, &info, &image));
  EXPECT_EQ(1u, info.AccumulatedFrames);
  EXPECT_NE(0, info.LastPresentTime.QuadPart);
  D3D11_TEXTURE2D_DESC imageDesc;
  image->GetDesc(&imageDesc);
  EXPECT_EQ(DXGI_FORMAT_B8G8R8A8_UNORM, imageDesc.Format);
  EXPECT_EQ(static_cast<UINT>(D3D11_USAGE_DEFAULT), static_cast<UINT>(imageDesc.Usage));
  EXPECT_TRUE(Read(image.Get()).pixels == machine::TestPicture(1920, 1080, machine::kFormatBgra8).pixels);

  // A second acquisition while the frame is held is refused.
  DXGI_OUTDUPL_FRAME_INFO again{};
  // No image is requested here; the call must fail while the earlier frame is still held.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, Acquire(0, &again));
  ASSERT_EQ(S_OK, duplication_->ReleaseFrame());
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, duplication_->ReleaseFrame());

  auto start = std::chrono::steady_clock::now();
  // Nothing new was queued, so the call must wait out the whole 60 ms and then time out. The 2 s
  // upper bound only catches a wait that hangs.
  EXPECT_EQ(DXGI_ERROR_WAIT_TIMEOUT, Acquire(60, &again));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(60));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

TEST_F(OutputDuplicationTest, QueuedPicturesAccumulateAndTheLastOneShows) {
  // The mode is set before Duplicate so that the duplication sees 320 by 200.
  displays_.SetMode(machine::Displays::kFirstMonitor, 320, 200, machine::kFormatBgra8);
  ASSERT_NO_FATAL_FAILURE(Duplicate());
  DXGI_OUTDUPL_FRAME_INFO info{};
  // Takes and releases the initial picture so that only the queued frames count below.
  ASSERT_EQ(S_OK, Acquire(0, &info));
  ASSERT_EQ(S_OK, duplication_->ReleaseFrame());

  // All three frames queued before one acquisition are merged: AccumulatedFrames is 3 and only the
  // last picture is shown.
  for (uint8_t seed : {1, 2, 3}) ASSERT_TRUE(displays_.QueueFrame(machine::Displays::kFirstMonitor, Gradient(320, 200, seed)));
  Com<ID3D11Texture2D> image;
  ASSERT_EQ(S_OK, Acquire(0, &info, &image));
  EXPECT_EQ(3u, info.AccumulatedFrames);
  EXPECT_TRUE(Read(image.Get()).pixels == Gradient(320, 200, 3).pixels);
  RECT dirty{};
  UINT needed = 0;
  // Exactly one dirty rectangle is reported, spanning the full width of 320.
  EXPECT_EQ(S_OK, duplication_->GetFrameDirtyRects(sizeof dirty, &dirty, &needed));
  EXPECT_EQ(sizeof(RECT), needed);
  EXPECT_EQ(320, dirty.right);
  EXPECT_EQ(S_OK, duplication_->ReleaseFrame());

  // A picture of another size does not fit the mode.
  EXPECT_FALSE(displays_.QueueFrame(machine::Displays::kFirstMonitor, Gradient(32, 20, 0)));
}

TEST_F(OutputDuplicationTest, PointerOnlyUpdatesCarryNoFrame) {
  ASSERT_NO_FATAL_FAILURE(Duplicate());
  DXGI_OUTDUPL_FRAME_INFO info{};
  ASSERT_EQ(S_OK, Acquire(0, &info));
  ASSERT_EQ(S_OK, duplication_->ReleaseFrame());

  ASSERT_TRUE(displays_.QueuePointer(machine::Displays::kFirstMonitor, 100, 200, true));
  ASSERT_EQ(S_OK, Acquire(0, &info));
  EXPECT_EQ(0u, info.AccumulatedFrames);
  // Without a new frame there is no present time, only a mouse update time.
  EXPECT_EQ(0, info.LastPresentTime.QuadPart);
  EXPECT_NE(0, info.LastMouseUpdateTime.QuadPart);
  EXPECT_EQ(100, info.PointerPosition.Position.x);
  EXPECT_EQ(200, info.PointerPosition.Position.y);
  EXPECT_TRUE(info.PointerPosition.Visible);
  EXPECT_EQ(0u, info.PointerShapeBufferSize);
  UINT needed = 1;
  // needed starts at 1 so the check shows that the call really wrote 0.
  EXPECT_EQ(S_OK, duplication_->GetFrameDirtyRects(0, nullptr, &needed));
  EXPECT_EQ(0u, needed);
  ASSERT_EQ(S_OK, duplication_->ReleaseFrame());

  ASSERT_TRUE(displays_.QueuePointer(machine::Displays::kFirstMonitor, 5, 6, false));
  ASSERT_EQ(S_OK, Acquire(0, &info));
  // The frame is left acquired; the fixture's teardown releases the duplication.
  EXPECT_FALSE(info.PointerPosition.Visible);
}

TEST_F(OutputDuplicationTest, AFrameQueuedDuringTheWaitEndsIt) {
  displays_.SetMode(machine::Displays::kFirstMonitor, 64, 64, machine::kFormatBgra8);
  ASSERT_NO_FATAL_FAILURE(Duplicate());
  DXGI_OUTDUPL_FRAME_INFO info{};
  ASSERT_EQ(S_OK, Acquire(0, &info));
  ASSERT_EQ(S_OK, duplication_->ReleaseFrame());
  // The producer queues a frame 50 ms into a wait of up to 10 s. The thread is joined before any
  // ASSERT, because an early return would destroy a joinable std::thread and terminate the
  // program.
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    displays_.QueueFrame(machine::Displays::kFirstMonitor, Gradient(64, 64, 9));
  });
  auto start = std::chrono::steady_clock::now();
  Com<ID3D11Texture2D> image;
  HRESULT hr = Acquire(10000, &info, &image);
  auto waited = std::chrono::steady_clock::now() - start;
  producer.join();
  ASSERT_EQ(S_OK, hr);
  // The wait must end when the frame arrives, far below the 10 s timeout.
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
  EXPECT_EQ(1u, info.AccumulatedFrames);
  EXPECT_TRUE(Read(image.Get()).pixels == Gradient(64, 64, 9).pixels);
}

TEST_F(OutputDuplicationTest, APictureFromAnotherProcessArrives) {
  displays_.SetMode(machine::Displays::kFirstMonitor, 48, 32, machine::kFormatBgra8);
  ASSERT_NO_FATAL_FAILURE(Duplicate());
  DXGI_OUTDUPL_FRAME_INFO info{};
  ASSERT_EQ(S_OK, Acquire(0, &info));
  ASSERT_EQ(S_OK, duplication_->ReleaseFrame());
  std::string png = machine_.Directory() + "/picture.png";
  machine::Picture picture = Gradient(48, 32, 40);
  ASSERT_TRUE(machine::WritePng(png, picture));
  // A separate process shows the PNG on display 1 and must exit with status 0.
  std::string command = std::string(HALVETOR_BIN_DIR) + "/machine_displays show 1 " + png;
  ASSERT_EQ(0, std::system(command.c_str()));
  Com<ID3D11Texture2D> image;
  // Waits up to 1 s for that picture to reach the duplication.
  ASSERT_EQ(S_OK, Acquire(1000, &info, &image));
  EXPECT_TRUE(Read(image.Get()).pixels == picture.pixels);
}

TEST_F(OutputDuplicationTest, AModeChangeLosesTheDuplication) {
  ASSERT_NO_FATAL_FAILURE(Duplicate());
  DXGI_OUTDUPL_FRAME_INFO info{};
  ASSERT_EQ(S_OK, Acquire(0, &info));
  // Switching the display to HDR while a frame is held makes ReleaseFrame and every later Acquire
  // report ACCESS_LOST.
  ASSERT_TRUE(displays_.SetHighDynamicRange(machine::Displays::kFirstMonitor, true));
  EXPECT_EQ(DXGI_ERROR_ACCESS_LOST, duplication_->ReleaseFrame());
  EXPECT_EQ(DXGI_ERROR_ACCESS_LOST, Acquire(0, &info));
  EXPECT_EQ(DXGI_ERROR_ACCESS_LOST, Acquire(0, &info));

  // A new duplication shows the new mode: the test picture in linear floating point.
  duplication_.Reset();
  ASSERT_NO_FATAL_FAILURE(Duplicate());
  DXGI_OUTDUPL_DESC desc;
  duplication_->GetDesc(&desc);
  EXPECT_EQ(DXGI_FORMAT_R16G16B16A16_FLOAT, desc.ModeDesc.Format);
  Com<ID3D11Texture2D> image;
  ASSERT_EQ(S_OK, Acquire(0, &info, &image));
  // Read sees the FP16 format here and reads 8 bytes per pixel.
  EXPECT_TRUE(Read(image.Get()).pixels == machine::TestPicture(1920, 1080, machine::kFormatRgba16Float).pixels);
}

TEST_F(OutputDuplicationTest, DuplicateOutputChecksItsArguments) {
  Com<IDXGIOutput> output;
  ASSERT_EQ(S_OK, adapter_->EnumOutputs(0, output.Out()));
  Com<IDXGIOutput1> output1;
  ASSERT_EQ(S_OK, output->QueryInterface(IID_IDXGIOutput1, output1.OutVoid()));
  Com<IDXGIOutputDuplication> duplication;
  // Neither null nor an interface that is not a device, here the output itself, is accepted.
  EXPECT_EQ(E_INVALIDARG, output1->DuplicateOutput(nullptr, duplication.Out()));
  EXPECT_EQ(E_INVALIDARG, output1->DuplicateOutput(output.Get(), duplication.Out()));
  graphics_test::Gpu gpu;
  ASSERT_NO_FATAL_FAILURE(gpu.Create());
  EXPECT_EQ(E_INVALIDARG, output1->DuplicateOutput(gpu.device.Get(), nullptr));
  // The immediate context leads to its device too.
  EXPECT_EQ(S_OK, output1->DuplicateOutput(gpu.context.Get(), duplication.Out()));
  DXGI_OUTDUPL_FRAME_INFO info{};
  Com<IDXGIResource> resource;
  // A null frame-info pointer or a null resource pointer is an argument error.
  EXPECT_EQ(E_INVALIDARG, duplication->AcquireNextFrame(0, nullptr, resource.Out()));
  EXPECT_EQ(E_INVALIDARG, duplication->AcquireNextFrame(0, &info, nullptr));
}

}  // namespace
