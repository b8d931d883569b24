/*
 * Implements the texture's DXGI face and its Direct3D queries. QueryInterface hands out the
 * embedded DxgiFace for the three DXGI IIDs and leaves every other IID to DeviceChild. Each
 * success raises the owner's single reference count.
 */
#include "d3d11/D3D11Texture2D.h"

namespace winapi::d3d11 {

D3D11Texture2D::D3D11Texture2D(ID3D11Device* device, std::shared_ptr<TextureCore> core)
    : DeviceChild(device, {&IID_ID3D11Resource, &IID_ID3D11Texture2D}), core_(std::move(core)) {}

D3D11Texture2D* D3D11Texture2D::From(ID3D11Resource* resource) { return dynamic_cast<D3D11Texture2D*>(resource); }

HRESULT D3D11Texture2D::QueryInterface(REFIID riid, void** object) {
  // A null object skips this branch and reaches DeviceChild, which returns E_POINTER.
  if (object && (IsEqualIID(riid, IID_IDXGIResource) || IsEqualIID(riid, IID_IDXGIDeviceSubObject) ||
                 IsEqualIID(riid, IID_IDXGIObject))) {
    *object = static_cast<IDXGIResource*>(&dxgi_);
    AddRef();
    return S_OK;
  }
  return DeviceChild::QueryInterface(riid, object);
}

void D3D11Texture2D::GetType(D3D11_RESOURCE_DIMENSION* dimension) {
  if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

void D3D11Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
  if (desc) *desc = core_->Desc();
}

// The device is reported as the parent.
HRESULT D3D11Texture2D::DxgiFace::GetParent(REFIID riid, void** parent) { return GetDevice(riid, parent); }

HRESULT D3D11Texture2D::DxgiFace::GetDevice(REFIID riid, void** device) {
  if (!device) return E_INVALIDARG;
  // riid goes straight to the device's QueryInterface, so any interface the device answers can be
  // returned here.
  return owner_->Device()->QueryInterface(riid, device);
}

HRESULT D3D11Texture2D::DxgiFace::GetSharedHandle(HANDLE* handle) {
  if (!handle) return E_INVALIDARG;
  *handle = nullptr;  // nothing is shared across processes
  return S_OK;
}

HRESULT D3D11Texture2D::DxgiFace::GetUsage(DXGI_USAGE* usage) {
  if (!usage) return E_INVALIDARG;
  // Usage is rebuilt from the bind flags on each call: SHADER_RESOURCE | RENDER_TARGET gives
  // SHADER_INPUT | RENDER_TARGET_OUTPUT, and any other bind flag adds nothing.
  UINT bind = owner_->core_->Desc().BindFlags;
  DXGI_USAGE made = 0;
  if (bind & D3D11_BIND_SHADER_RESOURCE) made |= DXGI_USAGE_SHADER_INPUT;
  if (bind & D3D11_BIND_RENDER_TARGET) made |= DXGI_USAGE_RENDER_TARGET_OUTPUT;
  if (bind & D3D11_BIND_UNORDERED_ACCESS) made |= DXGI_USAGE_UNORDERED_ACCESS;
  *usage = made;
  return S_OK;
}

HRESULT D3D11Texture2D::DxgiFace::SetEvictionPriority(UINT priority) {
  // This is the same field that ID3D11Resource's setter writes, so both faces report one priority.
  owner_->eviction_ = priority;
  return S_OK;
}

HRESULT D3D11Texture2D::DxgiFace::GetEvictionPriority(UINT* priority) {
  if (!priority) return E_INVALIDARG;
  *priority = owner_->eviction_;
  return S_OK;
}

}  // namespace winapi::d3d11
