// An adapter: one Vulkan device of the machine. The first adapter shows the machine's
// displays as its outputs.
#include <dxgi1_2.h>

#include <algorithm>
#include <cstring>

#include "dxgi/DxgiInternal.h"
#include "dxgi/DxgiObject.h"
#include "dxgi/DxgiOutput.h"
#include "vulkan/GpuInstance.h"
#include "shared/StoreFailures.h"

namespace winapi::dxgi {

// Used here to give a parentless adapter a new factory as its parent.
HRESULT CreateFactory(REFIID riid, void** ppFactory);

namespace {

// An adapter object for one index into GpuInstance's adapter list. It holds a copy of that
// adapter's info, taken when the object was made.
class DxgiAdapter : public DxgiObject<IDXGIAdapter1> {
 public:
  DxgiAdapter(IDXGIFactory* factory, UINT index, const gpu::AdapterInfo& info)
      : DxgiObject(factory, {&IID_IDXGIAdapter, &IID_IDXGIAdapter1}), index_(index), info_(info) {}

  UINT Index() const { return index_; }

  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) override try {
    if (!ppOutput) return E_INVALIDARG;
    *ppOutput = nullptr;
    // Only adapter 0 has outputs, so for every other adapter the first EnumOutputs call already
    // answers not found.
    if (index_ != 0) return DXGI_ERROR_NOT_FOUND;
    // The display list is read on each call, so an index names whichever display is at that place
    // now.
    std::vector<machine::Display> displays = machine::Displays::Current().List();
    if (Output >= displays.size()) return DXGI_ERROR_NOT_FOUND;
    *ppOutput = CreateOutput(this, displays[Output]);
    return S_OK;
  } catch (...) {
    return winapi::CurrentFailureHresult();
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* pDesc) override {
    if (!pDesc) return E_INVALIDARG;
    // DXGI_ADAPTER_DESC1 begins with the fields of DXGI_ADAPTER_DESC, so copying the leading bytes
    // of the full description fills the shorter one.
    DXGI_ADAPTER_DESC1 full;
    GetDesc1(&full);
    std::memcpy(pDesc, &full, sizeof *pDesc);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* pDesc) override {
    if (!pDesc) return E_INVALIDARG;
    *pDesc = {};
    // Description holds 128 wide characters; at most 127 are copied, so the zeroed last one ends
    // the string. Each byte of the name is widened as it is, so only plain ASCII names come
    // through unchanged.
    size_t length = std::min<size_t>(info_.name.size(), 127);
    for (size_t i = 0; i < length; ++i) pDesc->Description[i] = info_.name[i];
    pDesc->VendorId = info_.vendorId;
    pDesc->DeviceId = info_.deviceId;
    pDesc->Revision = info_.revision;
    pDesc->DedicatedVideoMemory = static_cast<SIZE_T>(info_.dedicatedMemory);
    pDesc->SharedSystemMemory = static_cast<SIZE_T>(info_.sharedMemory);
    pDesc->AdapterLuid.LowPart = info_.luidLow;
    pDesc->AdapterLuid.HighPart = info_.luidHigh;
    pDesc->Flags = info_.software ? DXGI_ADAPTER_FLAG_SOFTWARE : DXGI_ADAPTER_FLAG_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID, LARGE_INTEGER*) override {
    // Answered for Direct3D 10 only, which is not served.
    return DXGI_ERROR_UNSUPPORTED;
  }

 private:
  UINT index_;
  gpu::AdapterInfo info_;
};

}  // namespace

HRESULT CreateAdapter(IDXGIFactory* factory, UINT index, IDXGIAdapter1** adapter) {
  *adapter = nullptr;
  gpu::GpuInstance* instance = gpu::GpuInstance::Get();
  // A missing Vulkan instance counts as having no adapters.
  if (!instance || index >= instance->Adapters().size()) return DXGI_ERROR_NOT_FOUND;
  IDXGIFactory* parent = factory;
  // Either way, parent holds one reference here: a new factory's own or an added one. DxgiObject's
  // constructor takes the adapter's own reference, so this one is dropped afterwards.
  if (!parent) {
    HRESULT hr = CreateFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&parent));
    if (FAILED(hr)) return hr;
  } else {
    parent->AddRef();
  }
  *adapter = new DxgiAdapter(parent, index, instance->Adapters()[index]);
  parent->Release();
  return S_OK;
}

// dynamic_cast tells our adapters apart from foreign IDXGIAdapter objects.
bool AdapterIndex(IDXGIAdapter* adapter, UINT* index) {
  auto* ours = dynamic_cast<DxgiAdapter*>(adapter);
  if (!ours) return false;
  *index = ours->Index();
  return true;
}

}  // namespace winapi::dxgi
