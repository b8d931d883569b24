/*
 * Declares the immediate context and the pipeline state it keeps between calls: bound shader
 * resources and samplers by slot, vertex and pixel shaders, one render target, the topology and
 * the viewport. Bindings are stored as shared pointers to the cores behind the COM objects, not as
 * interfaces. So the Vulkan objects a later draw or clear needs stay alive even after the
 * application releases the interface it bound. Private data goes to a PrivateData member, and the
 * GPU is reached through the device.
 */
#pragma once
// The immediate context: the pipeline's bindings, and copies, clears, draws and maps
// recorded into the device's Vulkan command buffer. One thread at a time, as on Windows.
#include <d3d11.h>

#include <array>
#include <memory>
#include <optional>

#include "d3d11/GpuResources.h"
#include "shared/PrivateData.h"

namespace winapi::d3d11 {

class D3D11Device;

class D3D11DeviceContext : public ID3D11DeviceContext {
 public:
  // The constructor takes no reference on the device; device_ is a plain pointer.
  explicit D3D11DeviceContext(D3D11Device* device) : device_(device) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override;
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override {
    return private_.Get(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override {
    return private_.Set(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override {
    return private_.SetInterface(guid, data);
  }

  void STDMETHODCALLTYPE PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                              ID3D11ShaderResourceView* const* ppShaderResourceViews) override;
  void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const* ppClassInstances,
                                     UINT NumClassInstances) override;
  void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) override;
  void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const* ppClassInstances,
                                     UINT NumClassInstances) override;
  void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) override;
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                                D3D11_MAPPED_SUBRESOURCE* pMappedResource) override;
  void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) override;
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override;
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                            ID3D11DepthStencilView* pDepthStencilView) override;
  void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) override;
  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) override;
  void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                               const FLOAT ColorRGBA[4]) override;
  void STDMETHODCALLTYPE ClearState() override;
  void STDMETHODCALLTYPE Flush() override;

 private:
  gpu::GpuDevice& Gpu() const;
  bool CopyFromDisplay(TextureCore& destination, TextureCore& source);
  void RecordCopy(TextureCore& destination, TextureCore& source);

  D3D11Device* device_;
  PrivateData private_;
  // One entry per texture slot, gpu::kTextureSlots in all; an empty pointer means nothing is held
  // for that slot.
  std::array<std::shared_ptr<ViewCore>, gpu::kTextureSlots> textures_;
  // Same scheme as textures_, with gpu::kSamplerSlots entries.
  std::array<std::shared_ptr<SamplerCore>, gpu::kSamplerSlots> samplers_;
  std::shared_ptr<ShaderCore> vertexShader_, pixelShader_;
  // A single render-target core; no array of targets is stored.
  std::shared_ptr<ViewCore> renderTarget_;
  // Starts UNDEFINED, so before IASetPrimitiveTopology there is no topology to draw with.
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  // Empty until a viewport is stored; only one viewport is held.
  std::optional<D3D11_VIEWPORT> viewport_;
};

}  // namespace winapi::d3d11
