/*
 * Answers reads of two names, FriendlyName and DevicePath, as new BSTRs; any other name gives
 * E_INVALIDARG and leaves pVar alone.
 */
#include "quartz/DevicePropertyBag.h"

#include <oleauto.h>

#include "shared/TextConversion.h"

namespace winapi {

DevicePropertyBag::DevicePropertyBag(std::string friendlyName, std::string displayName)
    : ComObject(IID_IPropertyBag), friendlyName_(std::move(friendlyName)), displayName_(std::move(displayName)) {}

HRESULT DevicePropertyBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) {
  if (!pszPropName || !pVar) return E_POINTER;
  std::string name = ToUtf8(pszPropName);
  std::string value;
  if (name == "FriendlyName") {
    value = friendlyName_;
  } else if (name == "DevicePath") {
    size_t pnp = displayName_.find(':', displayName_.find(':') + 1);  // after "@device:pnp:"
    value = pnp == std::string::npos ? displayName_ : displayName_.substr(pnp + 1);
  } else {
    return E_INVALIDARG;
  }
  pVar->vt = VT_BSTR;
  pVar->bstrVal = SysAllocString(ToWide(value).c_str());
  // On allocation failure vt is already VT_BSTR with a null string.
  return pVar->bstrVal ? S_OK : E_OUTOFMEMORY;
}

}  // namespace winapi
