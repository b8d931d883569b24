/*
 * Declares one object that serves as both the ID3D11Device and the IDXGIDevice. It owns a shared
 * Vulkan device, one adapter reference, and the feature level and flags chosen at creation. It
 * also holds an atomic COM count, private data storage, and the embedded immediate context. Both
 * interfaces, and the context, route AddRef and Release to the single count in this class.
 */
#pragma once
// The Direct3D 11 device over one Vulkan device, with its DXGI face (IDXGIDevice). The
// immediate context lives inside it and shares its reference count.
#include <d3d11.h>
#include <dxgi.h>

#include <atomic>
#include <memory>

#include "d3d11/D3D11DeviceContext.h"
#include "shared/PrivateData.h"
#include "vulkan/GpuDevice.h"

namespace winapi::d3d11 {

class D3D11Device : public ID3D11Device, public IDXGIDevice {
 public:
  D3D11Device(std::shared_ptr<gpu::GpuDevice> gpu, IDXGIAdapter* adapter, UINT adapterIndex, D3D_FEATURE_LEVEL level,
              UINT flags);

  // Accepts the device or its immediate context, and returns null for anything else. No reference
  // is added.
  static D3D11Device* From(IUnknown* object);
  const std::shared_ptr<gpu::GpuDevice>& Gpu() const { return gpu_; }
  UINT AdapterIndex() const { return adapterIndex_; }
  // Picks the ID3D11Device base, so there is no ambiguity between the two IUnknown bases.
  ID3D11Device* AsDevice() { return this; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;

  // ID3D11Device
  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                            ID3D11Texture2D** ppTexture2D) override;
  HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* pResource,
                                                     const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                     ID3D11ShaderResourceView** ppSRView) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                   ID3D11RenderTargetView** ppRTView) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                               ID3D11ClassLinkage* pClassLinkage,
                                               ID3D11VertexShader** ppVertexShader) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                              ID3D11ClassLinkage* pClassLinkage,
                                              ID3D11PixelShader** ppPixelShader) override;
  HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                               ID3D11SamplerState** ppSamplerState) override;
  // The private data methods only forward to the PrivateData member.
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override {
    return private_.Get(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override {
    return private_.Set(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override {
    return private_.SetInterface(guid, data);
  }
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return level_; }
  UINT STDMETHODCALLTYPE GetCreationFlags() override { return flags_; }
  // Always S_OK, because nothing here marks the device as removed.
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
  void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) override;

  // IDXGIObject, IDXGIDevice
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
  HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) override;

  // A texture showing a display's picture.
  HRESULT CreateDesktopTexture(const D3D11_TEXTURE2D_DESC& desc, std::shared_ptr<const machine::FrameSource> frame,
                               ID3D11Texture2D** texture);

 private:
  // The destructor is private, so the object is only ever deleted by Release.
  virtual ~D3D11Device();
  HRESULT CreateShader(const void* code, SIZE_T length, uint32_t executionModel, std::shared_ptr<ShaderCore>* core);

  // Shared with every texture, view, shader and sampler core, which keeps the Vulkan device alive
  // past this object.
  std::shared_ptr<gpu::GpuDevice> gpu_;
  // A counted reference to the adapter, taken in the constructor and given back in the destructor.
  IDXGIAdapter* adapter_;
  // Position of the adapter in the GPU instance's list.
  UINT adapterIndex_;
  D3D_FEATURE_LEVEL level_;
  UINT flags_;
  // Starts at 1 for the creator.
  std::atomic<ULONG> references_{1};
  PrivateData private_;
  // Declared last, so it is built after the other members and destroyed before them. Its
  // constructor gets a pointer to the device, whose count it uses.
  D3D11DeviceContext context_{this};
};

}  // namespace winapi::d3d11
