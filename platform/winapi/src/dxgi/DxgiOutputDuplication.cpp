// Output duplication: the desktop image of one display, frame by frame, as the display's
// updates arrive. A mode change of the display loses the duplication for good.
#include <d3d11.h>
#include <dxgi1_2.h>

#include <chrono>
#include <thread>

#include "d3d11/D3D11Internal.h"
#include "dxgi/DxgiObject.h"
#include "dxgi/DxgiOutput.h"
#include "shared/StoreFailures.h"

namespace winapi::dxgi {
namespace {

// The INFINITE timeout, for which no deadline is checked.
constexpr UINT kInfinite = 0xFFFFFFFF;
// How often the display's update counters are polled while waiting.
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// Steady-clock time in 100-nanosecond ticks, the unit of the frame info's times. It is used only
// when the display has had no pointer update yet.
int64_t Ticks() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

// Holds a reference to its device and to the desktop texture of the last picture, and runs a
// cycle. AcquireNextFrame waits for an update and holds the frame, the GetFrame calls describe it,
// and ReleaseFrame ends the hold. seen_ keeps the update counters from the last acquisition, and
// lost_ stays set once the mode changes.
class DxgiOutputDuplication : public DxgiObject<IDXGIOutputDuplication> {
 public:
  DxgiOutputDuplication(IDXGIOutput* output, ID3D11Device* device, const machine::Display& display)
      : DxgiObject(output, {&IID_IDXGIOutputDuplication}), device_(device), display_(display) {
    device_->AddRef();
  }

  void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* pDesc) override {
    if (!pDesc) return;
    *pDesc = {};
    pDesc->ModeDesc.Width = display_.width;
    pDesc->ModeDesc.Height = display_.height;
    pDesc->ModeDesc.RefreshRate = {display_.refreshRate, 1};
    pDesc->ModeDesc.Format = static_cast<DXGI_FORMAT>(display_.format);
    pDesc->ModeDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
    pDesc->Rotation = static_cast<DXGI_MODE_ROTATION>(display_.rotation);
    pDesc->DesktopImageInSystemMemory = FALSE;
  }

  HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT TimeoutInMilliseconds, DXGI_OUTDUPL_FRAME_INFO* pFrameInfo,
                                             IDXGIResource** ppDesktopResource) override try {
    if (!pFrameInfo || !ppDesktopResource) return E_INVALIDARG;
    *ppDesktopResource = nullptr;
    // A held frame must be released first. lost_ is checked after this, so a held frame reports
    // INVALID_CALL even when the display is lost.
    if (held_) return DXGI_ERROR_INVALID_CALL;
    if (lost_) return DXGI_ERROR_ACCESS_LOST;
    // Computed even for an infinite timeout, but compared only when the timeout is finite.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutInMilliseconds);
    std::optional<machine::DisplaySnapshot> snapshot;
    for (;;) {
      snapshot = machine::Displays::Current().Snapshot(display_.monitor);
      // A display that is gone, or whose mode generation differs from the one captured at
      // creation, loses the duplication; lost_ then makes every later acquisition fail at once.
      if (!snapshot || snapshot->display.modeGeneration != display_.modeGeneration) {
        lost_ = true;
        return DXGI_ERROR_ACCESS_LOST;
      }
      // The first acquisition returns at once. Later ones wait until the update counter differs
      // from the one last seen.
      if (first_ || snapshot->updates.updates != seen_.updates) break;
      auto now = std::chrono::steady_clock::now();
      if (TimeoutInMilliseconds != kInfinite && now >= deadline) return DXGI_ERROR_WAIT_TIMEOUT;
      // Never sleeps past the deadline. With 0.4 ms left, the cast truncates to 0 and the loop
      // polls without sleeping until the deadline.
      auto pause = kPollInterval;
      if (TimeoutInMilliseconds != kInfinite && deadline - now < pause)
        pause = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      std::this_thread::sleep_for(pause);
    }
    const machine::DisplayUpdates& updates = snapshot->updates;
    DXGI_OUTDUPL_FRAME_INFO info{};
    // The first acquisition shows the whole desktop as it is.
    accumulated_ = first_ ? 1 : static_cast<UINT>(updates.pictures - seen_.pictures);
    bool pointerMoved = first_ || updates.pointers != seen_.pointers;
    if (accumulated_) info.LastPresentTime.QuadPart = updates.lastPresentTime;
    // With no pointer update ever recorded (a counter of 0), the current time stands as the update
    // time.
    if (pointerMoved) info.LastMouseUpdateTime.QuadPart = updates.pointers ? updates.lastPointerTime : Ticks();
    info.AccumulatedFrames = accumulated_;
    info.PointerPosition.Position = {updates.pointerX, updates.pointerY};
    info.PointerPosition.Visible = updates.pointerVisible ? TRUE : FALSE;
    // One RECT of metadata, the whole-desktop dirty rectangle, whenever there are new pictures.
    info.TotalMetadataBufferSize = accumulated_ ? sizeof(RECT) : 0;

    // A new texture is made for each new picture, and on the first call. With no new picture, the
    // last texture is handed out again.
    if (accumulated_ || !image_) {
      ID3D11Texture2D* image = nullptr;
      HRESULT hr = d3d11::CreateDesktopTexture(device_, ImageDesc(), snapshot->frame, &image);
      if (FAILED(hr)) return hr;
      if (image_) image_->Release();
      image_ = image;
    }
    // The caller gets its own reference through QueryInterface. image_ keeps one until it is
    // replaced or the duplication is destroyed.
    HRESULT hr = image_->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(ppDesktopResource));
    if (FAILED(hr)) return hr;
    *pFrameInfo = info;
    // State advances only after every step has succeeded, so after a failed acquisition the next
    // one sees the same updates.
    seen_ = updates;
    first_ = false;
    held_ = true;
    return S_OK;
  } catch (...) {
    return winapi::CurrentFailureHresult();
  }

  HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT DirtyRectsBufferSize, RECT* pDirtyRectsBuffer,
                                               UINT* pDirtyRectsBufferSizeRequired) override {
    if (!pDirtyRectsBufferSizeRequired) return E_INVALIDARG;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    // A new picture changes the whole desktop.
    UINT needed = accumulated_ ? sizeof(RECT) : 0;
    *pDirtyRectsBufferSizeRequired = needed;
    if (DirtyRectsBufferSize < needed) return DXGI_ERROR_MORE_DATA;
    if (needed) {
      if (!pDirtyRectsBuffer) return E_INVALIDARG;
      pDirtyRectsBuffer[0] = {0, 0, static_cast<LONG>(display_.width), static_cast<LONG>(display_.height)};
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT, DXGI_OUTDUPL_MOVE_RECT*, UINT* pMoveRectsBufferSizeRequired) override {
    if (!pMoveRectsBufferSizeRequired) return E_INVALIDARG;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    *pMoveRectsBufferSizeRequired = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT, void*, UINT* pPointerShapeBufferSizeRequired,
                                                 DXGI_OUTDUPL_POINTER_SHAPE_INFO* pPointerShapeInfo) override {
    if (!pPointerShapeBufferSizeRequired || !pPointerShapeInfo) return E_INVALIDARG;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    // The displays carry no pointer shapes; PointerShapeBufferSize is always 0.
    *pPointerShapeBufferSizeRequired = 0;
    *pPointerShapeInfo = {};
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT* pLockedRect) override {
    if (!pLockedRect) return E_INVALIDARG;
    return DXGI_ERROR_UNSUPPORTED;  // the desktop image is never in system memory
  }
  // There is never a mapping to undo.
  HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() override { return DXGI_ERROR_INVALID_CALL; }

  HRESULT STDMETHODCALLTYPE ReleaseFrame() override try {
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    // The hold is cleared before the mode check, so a release that finds the display lost still
    // ends the hold.
    held_ = false;
    auto now = machine::Displays::Current().Find(display_.monitor);
    if (!now || now->modeGeneration != display_.modeGeneration) {
      lost_ = true;
      return DXGI_ERROR_ACCESS_LOST;
    }
    return S_OK;
  } catch (...) {
    return winapi::CurrentFailureHresult();
  }

 private:
  // Drops the device reference taken at creation and the texture kept by the last acquisition.
  ~DxgiOutputDuplication() override {
    if (image_) image_->Release();
    device_->Release();
  }

  // The desktop texture matches the display's mode and format: one mip, one layer, no
  // multisampling, bindable as a render target and shader resource.
  D3D11_TEXTURE2D_DESC ImageDesc() const {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = display_.width;
    desc.Height = display_.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = static_cast<DXGI_FORMAT>(display_.format);
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    return desc;
  }

  ID3D11Device* device_;
  machine::Display display_;
  machine::DisplayUpdates seen_;
  ID3D11Texture2D* image_ = nullptr;
  UINT accumulated_ = 0;
  bool first_ = true;
  bool held_ = false;
  bool lost_ = false;
};

}  // namespace

IDXGIOutputDuplication* CreateDuplication(IDXGIOutput* output, ID3D11Device* device, const machine::Display& display) {
  return new DxgiOutputDuplication(output, device, display);
}

}  // namespace winapi::dxgi
