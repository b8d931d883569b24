/*
 * Implements the firewall manager: each request builds a fresh local policy object, the current
 * profile is reported as standard, and the remaining methods answer through NotImplemented.
 */
#include "NetFwMgr.h"

#include "FirewallCalls.h"
#include "NetFwPolicy.h"
#include "shared/NotImplemented.h"

namespace winapi {

NetFwMgr::NetFwMgr() : DispatchObject(IID_INetFwMgr) {}

HRESULT NetFwMgr::Create(REFIID riid, void** object) {
  if (HRESULT hr = ClassAvailable("NetFwMgr")) return hr;
  return HandOut(new NetFwMgr(), riid, object);
}

HRESULT NetFwMgr::get_LocalPolicy(INetFwPolicy** localPolicy) {
  if (!localPolicy) return E_POINTER;
  *localPolicy = nullptr;
  // The out pointer is already cleared, so an injected failure leaves it null.
  if (HRESULT hr = InjectedFailure("INetFwMgr::get_LocalPolicy")) return hr;
  *localPolicy = new NetFwPolicy();
  return S_OK;
}

HRESULT NetFwMgr::get_CurrentProfileType(NET_FW_PROFILE_TYPE* profileType) {
  // The standard profile is returned on every call; the domain profile is never reported.
  return ReadValue("INetFwMgr::get_CurrentProfileType", NET_FW_PROFILE_STANDARD, profileType);
}

HRESULT NetFwMgr::RestoreDefaults() { return winapi::NotImplemented("INetFwMgr::RestoreDefaults"); }

HRESULT NetFwMgr::IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL, VARIANT*, VARIANT*) {
  return winapi::NotImplemented("INetFwMgr::IsPortAllowed");
}

HRESULT NetFwMgr::IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT*, VARIANT*) {
  return winapi::NotImplemented("INetFwMgr::IsIcmpTypeAllowed");
}

}  // namespace winapi
