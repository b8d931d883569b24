#pragma once
// Reference counting and interface lookup for the COM objects winapi implements.
#include <oaidl.h>

#include <atomic>

#include "shared/NotImplemented.h"

namespace winapi {

// IUnknown for an object with one interface (and its bases named in Answers).
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : iid_(&iid) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (!Answers(riid)) {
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

  // Hands a new object (one reference, from new) out as riid, or frees it when it lacks riid.
  static HRESULT HandOut(ComObject* made, REFIID riid, void** object) {
    if (!object) {
      made->Release();
      return E_POINTER;
    }
    HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
  }

 protected:
  virtual ~ComObject() = default;
  virtual bool Answers(REFIID riid) const { return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *iid_); }

 private:
  const IID* iid_;
  std::atomic<ULONG> references_{1};
};

// An automation object: IDispatch answers, without type information or late binding.
template <class Interface>
class DispatchObject : public ComObject<Interface> {
 public:
  using ComObject<Interface>::ComObject;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return winapi::NotImplemented("IDispatch::GetTypeInfo");
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return winapi::NotImplemented("IDispatch::GetIDsOfNames");
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return winapi::NotImplemented("IDispatch::Invoke");
  }

 protected:
  bool Answers(REFIID riid) const override {
    return IsEqualIID(riid, IID_IDispatch) || ComObject<Interface>::Answers(riid);
  }
};

// IUnknown for an object with two interfaces of their own (each with its bases): the object
// says in Find which of its interface pointers answers riid.
template <class First, class Second>
class DualComObject : public First, public Second {
 public:
  DualComObject() = default;
  DualComObject(const DualComObject&) = delete;
  DualComObject& operator=(const DualComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = Find(riid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~DualComObject() = default;
  // The interface pointer for riid, or nullptr; IUnknown is the First one.
  virtual void* Find(REFIID riid) = 0;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace winapi
