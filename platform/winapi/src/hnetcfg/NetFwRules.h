#pragma once
// The rule collection of the firewall: a view of the store's rules.
#include <netfw.h>

#include "shared/ComObject.h"

namespace winapi {

class NetFwRules : public DispatchObject<INetFwRules> {
 public:
  NetFwRules();

  HRESULT STDMETHODCALLTYPE get_Count(long* count) override;
  HRESULT STDMETHODCALLTYPE Add(INetFwRule* rule) override;
  HRESULT STDMETHODCALLTYPE Remove(BSTR name) override;
  HRESULT STDMETHODCALLTYPE Item(BSTR name, INetFwRule** rule) override;
  // Enumeration is not offered.
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) override;
};

}  // namespace winapi
