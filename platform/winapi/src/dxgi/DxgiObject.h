/*
 * Base for DXGI objects. The first IID in the answer list is passed to ComObject; that list plus
 * IUnknown and IDXGIObject decides which interfaces Answers accepts. Private data is kept in a
 * PrivateData store. The parent is held with a reference from construction to destruction, and
 * GetParent queries it; a parentless object answers E_NOINTERFACE.
 */
#pragma once
// Private data, the parent and the interfaces answered for DXGI objects of one interface chain.
#include <dxgi1_2.h>

#include <initializer_list>
#include <vector>

#include "shared/ComObject.h"
#include "shared/PrivateData.h"

namespace winapi::dxgi {

template <class Interface>
class DxgiObject : public ComObject<Interface> {
 public:
  // answers must not be empty, because its first IID is read unchecked.
  DxgiObject(IUnknown* parent, std::initializer_list<const IID*> answers)
      : ComObject<Interface>(**answers.begin()), parent_(parent), answers_(answers) {
    if (parent_) parent_->AddRef();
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
    // The parent decides what riid yields; for example, an output asked for IDXGIAdapter hands
    // back the adapter that made it.
    return parent_->QueryInterface(riid, parent);
  }

 protected:
  ~DxgiObject() override {
    if (parent_) parent_->Release();
  }
  bool Answers(REFIID riid) const override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDXGIObject)) return true;
    for (const IID* iid : answers_)
      if (IsEqualIID(riid, *iid)) return true;
    return false;
  }
  IUnknown* Parent() const { return parent_; }

 private:
  IUnknown* parent_;
  std::vector<const IID*> answers_;
  PrivateData private_;
};

}  // namespace winapi::dxgi
