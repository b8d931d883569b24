// COM call security: the process's defaults and the blanket of one proxy.
#include <objbase.h>

#include <mutex>

#include "shared/ComSecurity.h"

extern "C" const IID IID_IClientSecurity = {0x0000013D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

std::mutex securityLock;
bool securitySet = false;

bool KnownAuthnLevel(DWORD level) { return level <= RPC_C_AUTHN_LEVEL_PKT_PRIVACY; }
bool KnownImpLevel(DWORD level) { return level <= RPC_C_IMP_LEVEL_DELEGATE; }

}  // namespace

namespace winapi {

void EnsureComSecurity() {
  std::lock_guard<std::mutex> hold(securityLock);
  securitySet = true;
}

}  // namespace winapi

HRESULT WINAPI CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                                    SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                                    DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                                    DWORD dwCapabilities, void* pReserved3) {
  if (!winapi::ComUsable()) return CO_E_NOTINITIALIZED;
  if (cAuthSvc < -1 || (cAuthSvc > 0 && !asAuthSvc) || pReserved1 || pReserved3 ||
      !KnownAuthnLevel(dwAuthnLevel) || !KnownImpLevel(dwImpLevel))
    return E_INVALIDARG;
  // Only the application-id and access-control forms give pSecDesc another meaning.
  if (pSecDesc && (dwCapabilities & (EOAC_APPID | EOAC_ACCESS_CONTROL))) return E_INVALIDARG;
  (void)pAuthList;
  std::lock_guard<std::mutex> hold(securityLock);
  // Once per process, whether set here or by default at the first cross-process interface.
  if (securitySet) return RPC_E_TOO_LATE;
  securitySet = true;
  return S_OK;
}

HRESULT WINAPI CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                                 OLECHAR* pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel,
                                 RPC_AUTH_IDENTITY_HANDLE pAuthInfo, DWORD dwCapabilities) {
  if (!pProxy) return E_INVALIDARG;
  // Only a proxy answers IClientSecurity; an object in this process has no blanket.
  IClientSecurity* security = nullptr;
  HRESULT hr = pProxy->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&security));
  if (FAILED(hr)) return hr;
  hr = security->SetBlanket(pProxy, dwAuthnSvc, dwAuthzSvc, pServerPrincName, dwAuthnLevel, dwImpLevel,
                            pAuthInfo, dwCapabilities);
  security->Release();
  return hr;
}
