/*
 * An output stands for one display of the machine and finds it again by its monitor handle. Each
 * call refreshes the output's copy of the display from the current list, so a display that has
 * gone keeps its last known state. GetDesc converts that copy through OutputDesc, and
 * GetDisplayModeList offers only the current mode. DuplicateOutput checks the device's adapter and
 * the display's state before making a duplication for them.
 */
#include "dxgi/DxgiOutput.h"

#include <d3d11.h>

#include <algorithm>

#include "d3d11/D3D11Internal.h"
#include "dxgi/DxgiInternal.h"
#include "dxgi/DxgiObject.h"
#include "shared/StoreFailures.h"

namespace winapi::dxgi {
namespace {

class DxgiOutput : public DxgiObject<IDXGIOutput1> {
 public:
  DxgiOutput(IDXGIAdapter* adapter, const machine::Display& display)
      : DxgiObject(adapter, {&IID_IDXGIOutput, &IID_IDXGIOutput1}), display_(display) {}

  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* pDesc) override try {
    if (!pDesc) return E_INVALIDARG;
    // The display as it is now; one that went keeps its last description.
    if (auto now = machine::Displays::Current().Find(display_.monitor)) display_ = *now;
    *pDesc = OutputDesc(display_);
    return S_OK;
  } catch (...) {
    return winapi::CurrentFailureHresult();
  }

  HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT Flags, UINT* pNumModes,
                                               DXGI_MODE_DESC* pDesc) override try {
    if (!pNumModes) return E_INVALIDARG;
    if (auto now = machine::Displays::Current().Find(display_.monitor)) display_ = *now;
    // The display's one mode, in the formats its desktop can be scanned out in.
    bool listed = EnumFormat == DXGI_FORMAT_B8G8R8A8_UNORM || EnumFormat == DXGI_FORMAT_R8G8B8A8_UNORM ||
                  EnumFormat == DXGI_FORMAT_R16G16B16A16_FLOAT;
    // One mode for the three listed formats and none for any other; for example,
    // DXGI_FORMAT_R10G10B10A2_UNORM gets a count of 0.
    UINT count = listed ? 1 : 0;
    // Follows the two-call pattern: a null list returns just the count, and a list that is too
    // short returns MORE_DATA along with the count.
    if (!pDesc) {
      *pNumModes = count;
      return S_OK;
    }
    if (*pNumModes < count) {
      *pNumModes = count;
      return DXGI_ERROR_MORE_DATA;
    }
    *pNumModes = count;
    if (count) {
      pDesc[0] = {};
      pDesc[0].Width = display_.width;
      pDesc[0].Height = display_.height;
      // The refresh rate is a whole number of hertz, given over a denominator of 1.
      pDesc[0].RefreshRate = {display_.refreshRate, 1};
      pDesc[0].Format = EnumFormat;
      pDesc[0].ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
    }
    return S_OK;
  } catch (...) {
    return winapi::CurrentFailureHresult();
  }

  HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* pDevice, IDXGIOutputDuplication** ppOutputDuplication) override try {
    if (!ppOutputDuplication) return E_INVALIDARG;
    *ppOutputDuplication = nullptr;
    UINT deviceAdapter = 0, ownAdapter = 0;
    // DeviceOf also reports the device's adapter index. The reference it returns is released
    // before every normal return.
    ID3D11Device* device = d3d11::DeviceOf(pDevice, &deviceAdapter);
    if (!device) return E_INVALIDARG;
    IDXGIAdapter* adapter = static_cast<IDXGIAdapter*>(Parent());
    HRESULT hr = S_OK;
    auto now = machine::Displays::Current().Find(display_.monitor);
    // The device must come from the adapter that owns this output. A display that is gone or not
    // attached to the desktop cannot be duplicated.
    if (!AdapterIndex(adapter, &ownAdapter) || ownAdapter != deviceAdapter) {
      hr = E_INVALIDARG;  // a device of another adapter
    } else if (!now || !now->attached) {
      hr = DXGI_ERROR_UNSUPPORTED;
    } else {
      // The duplication gets the display as it is now, including the mode generation it later
      // compares to detect a mode change.
      display_ = *now;
      *ppOutputDuplication = CreateDuplication(this, device, display_);
    }
    device->Release();
    return hr;
  } catch (...) {
    return winapi::CurrentFailureHresult();
  }

 private:
  machine::Display display_;
};

}  // namespace

DXGI_OUTPUT_DESC OutputDesc(const machine::Display& display) {
  DXGI_OUTPUT_DESC desc{};
  // DeviceName holds 32 wide characters; copying at most 31 keeps the zeroed terminator.
  size_t length = std::min<size_t>(display.deviceName.size(), 31);
  for (size_t i = 0; i < length; ++i) desc.DeviceName[i] = display.deviceName[i];
  // Desktop coordinates use the rotated size. For example, a 1920x1080 display turned 90 degrees
  // at (0,0) covers (0,0)-(1080,1920).
  bool turned = display.rotation == DXGI_MODE_ROTATION_ROTATE90 || display.rotation == DXGI_MODE_ROTATION_ROTATE270;
  LONG width = static_cast<LONG>(turned ? display.height : display.width);
  LONG height = static_cast<LONG>(turned ? display.width : display.height);
  desc.DesktopCoordinates = {display.left, display.top, display.left + width, display.top + height};
  desc.AttachedToDesktop = display.attached ? TRUE : FALSE;
  desc.Rotation = static_cast<DXGI_MODE_ROTATION>(display.rotation);
  // The display's monitor number is carried as the HMONITOR value itself.
  desc.Monitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(display.monitor));
  return desc;
}

IDXGIOutput* CreateOutput(IDXGIAdapter* adapter, const machine::Display& display) {
  return new DxgiOutput(adapter, display);
}

}  // namespace winapi::dxgi
