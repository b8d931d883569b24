#pragma once
// An IUnknown that only counts its references and is never deleted by Release, for watching
// what holders of interface pointers do.
#include <unknwn.h>

namespace test_support {

struct CountedUnknown : IUnknown {
  ULONG references = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

}  // namespace test_support
