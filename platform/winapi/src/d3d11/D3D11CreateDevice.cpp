// D3D11CreateDevice: a device on a given adapter or on the one a driver type names.
#include <d3d11.h>

#include "d3d11/D3D11Device.h"
#include "dxgi/DxgiInternal.h"
#include "vulkan/GpuInstance.h"

namespace winapi::d3d11 {
namespace {

// The levels tried when the caller passes no list, in order from the first entry. 11_1 is not in
// this list, so a caller who wants 11_1 must name it.
constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
// Levels above this one pass the check of the caller's list but are skipped when a level is
// chosen. For example, the list {12_0, 11_0} gives a device at 11_0.
constexpr D3D_FEATURE_LEVEL kHighestLevel = D3D_FEATURE_LEVEL_11_1;
// Any flag bit outside this set makes creation fail with E_INVALIDARG before an adapter is looked
// at.
constexpr UINT kKnownFlags = D3D11_CREATE_DEVICE_SINGLETHREADED | D3D11_CREATE_DEVICE_DEBUG |
                             D3D11_CREATE_DEVICE_SWITCH_TO_REF |
                             D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS |
                             D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_DEBUGGABLE |
                             D3D11_CREATE_DEVICE_PREVENT_ALTERING_LAYER_SETTINGS_FROM_REGISTRY |
                             D3D11_CREATE_DEVICE_DISABLE_GPU_TIMEOUT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;

// Only checks that each entry is a real level. The 12_x levels pass here although no device is
// ever made at them.
bool KnownLevel(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1: case D3D_FEATURE_LEVEL_9_2: case D3D_FEATURE_LEVEL_9_3:
    case D3D_FEATURE_LEVEL_10_0: case D3D_FEATURE_LEVEL_10_1: case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: case D3D_FEATURE_LEVEL_12_0: case D3D_FEATURE_LEVEL_12_1:
      return true;
    default:
      return false;
  }
}

// The adapter the call names: its own, or the one of the driver type.
HRESULT ChooseAdapter(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT* index) {
  // A caller's own adapter rules out both a driver type and a software module.
  if (adapter) {
    if (type != D3D_DRIVER_TYPE_UNKNOWN || software) return E_INVALIDARG;
    // Maps the DXGI adapter to its position in the GPU instance's adapter list. An adapter that is
    // not found there is an invalid argument.
    return dxgi::AdapterIndex(adapter, index) ? S_OK : E_INVALIDARG;
  }
  // A software driver type needs a module. Even with one the call fails, because no module is
  // loaded.
  if (type == D3D_DRIVER_TYPE_SOFTWARE) return software ? DXGI_ERROR_UNSUPPORTED : E_INVALIDARG;
  if (software) return E_INVALIDARG;
  gpu::GpuInstance* instance = gpu::GpuInstance::Get();
  // A missing instance counts as zero adapters, so both hardware and WARP then report
  // DXGI_ERROR_UNSUPPORTED.
  size_t count = instance ? instance->Adapters().size() : 0;
  switch (type) {
    case D3D_DRIVER_TYPE_HARDWARE:
      // Hardware always takes the instance's first adapter.
      if (count == 0) return DXGI_ERROR_UNSUPPORTED;
      *index = 0;
      return S_OK;
    case D3D_DRIVER_TYPE_WARP:
      // The rasterizer on the CPU: the machine's software Vulkan device.
      for (size_t i = 0; i < count; ++i) {
        if (instance->Adapters()[i].software) {
          *index = static_cast<UINT>(i);
          return S_OK;
        }
      }
      return DXGI_ERROR_UNSUPPORTED;
    case D3D_DRIVER_TYPE_REFERENCE:
    case D3D_DRIVER_TYPE_NULL:
      return DXGI_ERROR_UNSUPPORTED;  // neither is installed
    default:
      return E_INVALIDARG;
  }
}

}  // namespace
}  // namespace winapi::d3d11

extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software,
                                            UINT Flags, const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                            UINT SDKVersion, ID3D11Device** ppDevice,
                                            D3D_FEATURE_LEVEL* pFeatureLevel,
                                            ID3D11DeviceContext** ppImmediateContext) {
  using namespace winapi;
  using namespace winapi::d3d11;
  // The outputs are cleared first, so every failing return leaves them null.
  if (ppDevice) *ppDevice = nullptr;
  if (ppImmediateContext) *ppImmediateContext = nullptr;
  // The SDK version must match exactly.
  if (SDKVersion != D3D11_SDK_VERSION || (Flags & ~kKnownFlags)) return E_INVALIDARG;
  const D3D_FEATURE_LEVEL* levels = pFeatureLevels;
  UINT levelCount = FeatureLevels;
  if (!levels) {
    levels = kDefaultLevels;
    levelCount = sizeof kDefaultLevels / sizeof kDefaultLevels[0];
  } else if (levelCount == 0) {
    return E_INVALIDARG;
  }
  // Every entry must be known, including those after the one that will be chosen.
  for (UINT i = 0; i < levelCount; ++i)
    if (!KnownLevel(levels[i])) return E_INVALIDARG;

  UINT index = 0;
  HRESULT hr = ChooseAdapter(pAdapter, DriverType, Software, &index);
  if (FAILED(hr)) return hr;
  gpu::GpuInstance* instance = gpu::GpuInstance::Get();
  // Checked again because an index found from a caller's adapter is not checked against the list
  // size by ChooseAdapter.
  if (!instance || index >= instance->Adapters().size()) return DXGI_ERROR_UNSUPPORTED;
  // The debug flag needs the instance's validation support. Without it creation fails rather than
  // quietly dropping the flag.
  if ((Flags & D3D11_CREATE_DEVICE_DEBUG) && !instance->HasValidation()) return DXGI_ERROR_SDK_COMPONENT_MISSING;

  D3D_FEATURE_LEVEL level{};
  bool found = false;
  // Takes the first entry in the caller's order that is not above kHighestLevel. This is not
  // necessarily the highest entry.
  for (UINT i = 0; i < levelCount && !found; ++i) {
    if (levels[i] <= kHighestLevel) {
      level = levels[i];
      found = true;
    }
  }
  if (!found) return DXGI_ERROR_UNSUPPORTED;
  if (pFeatureLevel) *pFeatureLevel = level;
  // With neither a device nor a context wanted, the call only reports the level it would pick.
  if (!ppDevice && !ppImmediateContext) return S_FALSE;

  VkResult result;
  std::shared_ptr<gpu::GpuDevice> gpu = gpu::GpuDevice::Create(instance->Adapters()[index], &result);
  // Only a host-memory failure becomes E_OUTOFMEMORY. Every other Vulkan failure reads as
  // unsupported.
  if (!gpu) return result == VK_ERROR_OUT_OF_HOST_MEMORY ? E_OUTOFMEMORY : DXGI_ERROR_UNSUPPORTED;
  IDXGIAdapter* adapter = pAdapter;
  // Either the caller's adapter gets an extra reference or a new one is made. The constructor
  // takes its own reference, so the Release below leaves the device holding the only reference
  // gained here.
  if (adapter) {
    adapter->AddRef();
  } else {
    IDXGIAdapter1* made = nullptr;
    if (FAILED(hr = dxgi::CreateAdapter(nullptr, index, &made))) return hr;
    adapter = made;
  }
  auto* device = new D3D11Device(std::move(gpu), adapter, index, level, Flags);
  adapter->Release();
  // GetImmediateContext adds a reference to the device. When no device pointer is wanted, the
  // Release below drops the creation reference, and the context's reference keeps the device
  // alive.
  if (ppImmediateContext) device->GetImmediateContext(ppImmediateContext);
  if (ppDevice) *ppDevice = device;
  else device->Release();
  return S_OK;
}
