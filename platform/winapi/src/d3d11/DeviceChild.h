/*
 * Base for device children, implementing IUnknown, GetDevice and private data on the Interface it
 * derives from. The count starts at one for the creator. When Release brings it to zero, the
 * object is deleted through the protected virtual destructor, which releases the device reference
 * taken in the constructor.
 */
#pragma once
// IUnknown, GetDevice and private data for the children of a Direct3D 11 device. A child
// holds a reference to its device.
#include <d3d11.h>

#include <atomic>
#include <initializer_list>
#include <vector>

#include "shared/PrivateData.h"

namespace winapi::d3d11 {

template <class Interface>
class DeviceChild : public Interface {
 public:
  // answers_ keeps the IID pointers themselves, so each must outlive the object; device must be
  // non-null.
  DeviceChild(ID3D11Device* device, std::initializer_list<const IID*> answers) : device_(device), answers_(answers) {
    device_->AddRef();
  }
  DeviceChild(const DeviceChild&) = delete;
  DeviceChild& operator=(const DeviceChild&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ID3D11DeviceChild)) return Hand(object);
    for (const IID* iid : answers_)
      if (IsEqualIID(riid, *iid)) return Hand(object);
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override {
    if (!device) return;
    device_->AddRef();
    *device = device_;
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override {
    return private_.Get(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override {
    return private_.Set(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override {
    return private_.SetInterface(guid, data);
  }

 protected:
  virtual ~DeviceChild() { device_->Release(); }
  ID3D11Device* Device() const { return device_; }

 private:
  HRESULT Hand(void** object) {
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ID3D11Device* device_;
  std::vector<const IID*> answers_;
  std::atomic<ULONG> references_{1};
  PrivateData private_;
};

}  // namespace winapi::d3d11
