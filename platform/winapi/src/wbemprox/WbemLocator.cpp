/*
 * Creates the locator and, through ConnectServer, opens a WbemServices session for ROOT\CIMV2 on
 * this computer. The namespace, flags and credentials are checked first.
 */
#include "shared/StoreFailures.h"
#include "WbemLocator.h"

#include "WbemCalls.h"
#include "WbemServices.h"
#include "shared/ComSecurity.h"

namespace winapi {
namespace {

constexpr long kKnownConnectFlags = WBEM_FLAG_CONNECT_USE_MAX_WAIT;

// A null or empty BSTR counts as not given.
bool Given(const BSTR text) { return text && text[0]; }

}  // namespace

WbemLocator::WbemLocator() : ComObject(IID_IWbemLocator) {}

HRESULT WbemLocator::Create(REFIID riid, void** object) try {
  if (HRESULT hr = InjectedWmiFailure("WbemLocator")) return hr;
  return HandOut(new WbemLocator(), riid, object);
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT WbemLocator::ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                                   const BSTR strLocale, long lSecurityFlags, const BSTR strAuthority,
                                   IWbemContext* pCtx, IWbemServices** ppNamespace) try {
  (void)strLocale;
  (void)strAuthority;
  (void)pCtx;
  if (!ppNamespace) return WBEM_E_INVALID_PARAMETER;
  *ppNamespace = nullptr;
  // Only WBEM_FLAG_CONNECT_USE_MAX_WAIT may be set; any other bit is refused.
  if (!strNetworkResource || (lSecurityFlags & ~kKnownConnectFlags)) return WBEM_E_INVALID_PARAMETER;
  if (HRESULT hr = InjectedWmiFailure("IWbemLocator::ConnectServer")) return hr;
  // The namespace is checked before the credentials, so a wrong namespace reports
  // WBEM_E_INVALID_NAMESPACE even when a user is named.
  if (!IsCimv2Namespace(FromBstr(strNetworkResource))) return WBEM_E_INVALID_NAMESPACE;
  // A connection to this computer always runs as the caller.
  if (Given(strUser) || Given(strPassword)) return WBEM_E_LOCAL_CREDENTIALS;
  // The connection's proxy is the first interface from WMI's process.
  EnsureComSecurity();
  *ppNamespace = new WbemServices();
  return WBEM_S_NO_ERROR;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

}  // namespace winapi
