#pragma once
// The system device enumerator: monikers of the machine's devices of one category.
#include <dshow.h>

#include "shared/ComObject.h"

namespace winapi {

class SystemDeviceEnum : public ComObject<ICreateDevEnum> {
 public:
  static HRESULT Create(REFIID riid, void** object);

  HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                                  DWORD dwFlags) override;

 private:
  SystemDeviceEnum() : ComObject(IID_ICreateDevEnum) {}
};

}  // namespace winapi
