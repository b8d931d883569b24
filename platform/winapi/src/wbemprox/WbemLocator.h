#pragma once
// The WMI locator (class WbemLocator): connects to a namespace of this computer's WMI.
#include <wbemcli.h>

#include "shared/ComObject.h"

namespace winapi {

class WbemLocator : public ComObject<IWbemLocator> {
 public:
  WbemLocator();
  static HRESULT Create(REFIID riid, void** object);

  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                                          const BSTR strLocale, long lSecurityFlags, const BSTR strAuthority,
                                          IWbemContext* pCtx, IWbemServices** ppNamespace) override;
};

}  // namespace winapi
