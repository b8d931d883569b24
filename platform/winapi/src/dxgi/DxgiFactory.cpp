// The factory: CreateDXGIFactory and CreateDXGIFactory1 make it; it lists the adapters.
#include <dxgi1_2.h>

#include "dxgi/DxgiInternal.h"
#include "dxgi/DxgiObject.h"
#include "vulkan/GpuInstance.h"

namespace winapi::dxgi {
namespace {

// Zero when there is no Vulkan instance, so every enumeration then ends at index 0.
UINT AdapterCount() {
  gpu::GpuInstance* instance = gpu::GpuInstance::Get();
  return instance ? static_cast<UINT>(instance->Adapters().size()) : 0;
}

class DxgiFactory : public DxgiObject<IDXGIFactory2> {
 public:
  DxgiFactory() : DxgiObject(nullptr, {&IID_IDXGIFactory, &IID_IDXGIFactory1, &IID_IDXGIFactory2}) {}

  // Goes through EnumAdapters1. IDXGIAdapter1 derives from IDXGIAdapter, so the same pointer is
  // handed back, along with the same HRESULT.
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) override {
    if (!ppAdapter) return E_INVALIDARG;
    IDXGIAdapter1* adapter = nullptr;
    HRESULT hr = EnumAdapters1(Adapter, &adapter);
    *ppAdapter = adapter;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) override {
    if (!ppAdapter) return E_INVALIDARG;
    *ppAdapter = nullptr;
    if (Adapter >= AdapterCount()) return DXGI_ERROR_NOT_FOUND;
    // Each call makes a new adapter object with this factory as its parent.
    return CreateAdapter(this, Adapter, ppAdapter);
  }
  BOOL STDMETHODCALLTYPE IsCurrent() override { return TRUE; }
  BOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() override { return FALSE; }
};

}  // namespace

// QueryInterface gives the caller its reference, and the creating reference is then released. When
// riid is not answered, the call returns that failure with *ppFactory null.
HRESULT CreateFactory(REFIID riid, void** ppFactory) {
  if (!ppFactory) return E_INVALIDARG;
  *ppFactory = nullptr;
  auto* factory = new DxgiFactory();
  HRESULT hr = factory->QueryInterface(riid, ppFactory);
  factory->Release();
  return hr;
}

}  // namespace winapi::dxgi

// Both entry points make the same factory object, which answers IDXGIFactory, IDXGIFactory1 and
// IDXGIFactory2.
extern "C" HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** ppFactory) {
  return winapi::dxgi::CreateFactory(riid, ppFactory);
}

extern "C" HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory) {
  return winapi::dxgi::CreateFactory(riid, ppFactory);
}
