/*
 * Declares the texture COM object: a DeviceChild answering ID3D11Resource and ID3D11Texture2D,
 * around a TextureCore it shares with the context. The DXGI interfaces come from the DxgiFace
 * member, which has no count or state of its own. AddRef, Release, QueryInterface and private data
 * all forward to the owner, so both faces share one count and one private-data store, and the face
 * dies with the texture. Eviction priority is a plain field that both faces read and write, and
 * the description comes from the core.
 */
#pragma once
// A 2D texture: ID3D11Texture2D, with IDXGIResource as a second face that shares its count.
#include <d3d11.h>
#include <dxgi.h>

#include <memory>

#include "d3d11/DeviceChild.h"
#include "d3d11/GpuResources.h"

namespace winapi::d3d11 {

class D3D11Texture2D : public DeviceChild<ID3D11Texture2D> {
 public:
  D3D11Texture2D(ID3D11Device* device, std::shared_ptr<TextureCore> core);

  // Our texture behind a resource pointer, or nullptr.
  static D3D11Texture2D* From(ID3D11Resource* resource);
  const std::shared_ptr<TextureCore>& Core() const { return core_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
  void STDMETHODCALLTYPE SetEvictionPriority(UINT priority) override { eviction_ = priority; }
  UINT STDMETHODCALLTYPE GetEvictionPriority() override { return eviction_; }
  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override;

 private:
  // IDXGIResource's SetEvictionPriority returns an HRESULT where ID3D11Resource's returns
  // nothing, so the DXGI interface lives in an object of its own.
  class DxgiFace : public IDXGIResource {
   public:
    explicit DxgiFace(D3D11Texture2D* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
      return owner_->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override {
      return owner_->SetPrivateData(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override {
      return owner_->SetPrivateDataInterface(guid, data);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override {
      return owner_->GetPrivateData(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override;
    HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* handle) override;
    HRESULT STDMETHODCALLTYPE GetUsage(DXGI_USAGE* usage) override;
    HRESULT STDMETHODCALLTYPE SetEvictionPriority(UINT priority) override;
    HRESULT STDMETHODCALLTYPE GetEvictionPriority(UINT* priority) override;

   private:
    // Set to the enclosing texture, of which the face is a member, so it cannot outlive its owner.
    D3D11Texture2D* owner_;
  };

  std::shared_ptr<TextureCore> core_;
  // Starts at NORMAL until either face sets it.
  UINT eviction_ = DXGI_RESOURCE_PRIORITY_NORMAL;
  // Built with this during construction; it only stores the pointer, so the owner being incomplete
  // at that moment does no harm.
  DxgiFace dxgi_{this};
};

}  // namespace winapi::d3d11
