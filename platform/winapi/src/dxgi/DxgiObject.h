#pragma once
// IUnknown, private data and the parent for DXGI objects of one interface chain.
#include <dxgi1_2.h>

#include <atomic>
#include <initializer_list>
#include <vector>

#include "shared/PrivateData.h"

namespace winapi::dxgi {

template <class Interface>
class DxgiObject : public Interface {
 public:
  DxgiObject(IUnknown* parent, std::initializer_list<const IID*> answers) : parent_(parent), answers_(answers) {
    if (parent_) parent_->AddRef();
  }
  DxgiObject(const DxgiObject&) = delete;
  DxgiObject& operator=(const DxgiObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    bool answers = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDXGIObject);
    for (const IID* iid : answers_) answers = answers || IsEqualIID(riid, *iid);
    if (!answers) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID name, UINT size, const void* data) override {
    return private_.Set(name, size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID name, const IUnknown* object) override {
    return private_.SetInterface(name, object);
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID name, UINT* size, void* data) override {
    return private_.Get(name, size, data);
  }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override {
    if (!parent) return E_INVALIDARG;
    if (!parent_) {
      *parent = nullptr;
      return E_NOINTERFACE;
    }
    return parent_->QueryInterface(riid, parent);
  }

 protected:
  virtual ~DxgiObject() {
    if (parent_) parent_->Release();
  }
  IUnknown* Parent() const { return parent_; }

 private:
  IUnknown* parent_;
  std::vector<const IID*> answers_;
  std::atomic<ULONG> references_{1};
  PrivateData private_;
};

}  // namespace winapi::dxgi
