/*
 * Wraps the Vulkan-side cores of views, samplers and shaders in COM objects built on DeviceChild.
 * Each object holds a shared pointer to its core, which Core hands to the context so that a
 * binding can outlive the COM object. From turns a public interface pointer back into our class
 * with dynamic_cast, giving nullptr for any object not of that class. Views also hold a reference
 * to the resource they were made from, and GetDesc returns the description copied at creation.
 */
#pragma once
// Views, samplers and shaders: COM objects around their Vulkan parts.
#include <d3d11.h>

#include <memory>

#include "d3d11/DeviceChild.h"
#include "d3d11/GpuResources.h"

namespace winapi::d3d11 {

// A view of a resource, which it holds.
template <class Interface, class Desc>
class D3D11View : public DeviceChild<Interface> {
 public:
  // Answers ID3D11View as well as the view's own IID; IUnknown and ID3D11DeviceChild come from
  // DeviceChild.
  D3D11View(ID3D11Device* device, const IID& iid, ID3D11Resource* resource, const Desc& desc,
            std::shared_ptr<ViewCore> core)
      : DeviceChild<Interface>(device, {&IID_ID3D11View, &iid}), resource_(resource), desc_(desc), core_(std::move(core)) {
    // Balanced by the Release in the destructor, so the resource lives at least as long as the
    // view.
    resource_->AddRef();
  }
  static D3D11View* From(Interface* view) { return dynamic_cast<D3D11View*>(view); }
  const std::shared_ptr<ViewCore>& Core() const { return core_; }
  void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override {
    if (!resource) return;
    resource_->AddRef();
    *resource = resource_;
  }
  void STDMETHODCALLTYPE GetDesc(Desc* desc) override {
    if (desc) *desc = desc_;
  }

 private:
  // Private, so the object ends only through DeviceChild::Release dropping the count to zero.
  ~D3D11View() override { resource_->Release(); }
  ID3D11Resource* resource_;
  Desc desc_;
  std::shared_ptr<ViewCore> core_;
};

using D3D11ShaderResourceView = D3D11View<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using D3D11RenderTargetView = D3D11View<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;

class D3D11SamplerState : public DeviceChild<ID3D11SamplerState> {
 public:
  D3D11SamplerState(ID3D11Device* device, const D3D11_SAMPLER_DESC& desc, std::shared_ptr<SamplerCore> core)
      : DeviceChild(device, {&IID_ID3D11SamplerState}), desc_(desc), core_(std::move(core)) {}
  static D3D11SamplerState* From(ID3D11SamplerState* sampler) { return dynamic_cast<D3D11SamplerState*>(sampler); }
  const std::shared_ptr<SamplerCore>& Core() const { return core_; }
  void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) override {
    if (desc) *desc = desc_;
  }

 private:
  D3D11_SAMPLER_DESC desc_;
  std::shared_ptr<SamplerCore> core_;
};

template <class Interface>
class D3D11Shader : public DeviceChild<Interface> {
 public:
  D3D11Shader(ID3D11Device* device, const IID& iid, std::shared_ptr<ShaderCore> core)
      : DeviceChild<Interface>(device, {&iid}), core_(std::move(core)) {}
  static D3D11Shader* From(Interface* shader) { return dynamic_cast<D3D11Shader*>(shader); }
  const std::shared_ptr<ShaderCore>& Core() const { return core_; }

 private:
  std::shared_ptr<ShaderCore> core_;
};

using D3D11VertexShader = D3D11Shader<ID3D11VertexShader>;
using D3D11PixelShader = D3D11Shader<ID3D11PixelShader>;

}  // namespace winapi::d3d11
