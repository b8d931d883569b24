#include <dxgi1_2.h>

extern "C" HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** ppFactory) {
  if (ppFactory) *ppFactory = nullptr;
  return E_NOTIMPL;
}

extern "C" HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory) { return CreateDXGIFactory1(riid, ppFactory); }
