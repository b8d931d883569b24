#pragma once
// The texts of status codes (class WbemStatusCodeText): WMI's own codes, and the few system
// codes that WMI calls pass on.
#include <wbemcli.h>

#include "shared/ComObject.h"

namespace winapi {

class WbemStatusCodeText : public ComObject<IWbemStatusCodeText> {
 public:
  WbemStatusCodeText();
  static HRESULT Create(REFIID riid, void** object);

  // WBEM_E_FAILED for a code without a text.
  HRESULT STDMETHODCALLTYPE GetErrorCodeText(HRESULT hRes, LCID LocaleId, long lFlags, BSTR* MessageText) override;
  // "WMI", "Windows", "RPC", "SSPI" or "Windows" for the remaining facilities.
  HRESULT STDMETHODCALLTYPE GetFacilityCodeText(HRESULT hRes, LCID LocaleId, long lFlags,
                                                BSTR* MessageText) override;
};

}  // namespace winapi
