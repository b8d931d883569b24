/*
 * Hands out profile objects of the older interface. Both members clear the out pointer, honour
 * injected failures and return a new NetFwProfile, with NET_FW_PROFILE_CURRENT resolved to the
 * standard profile.
 */
#include "NetFwPolicy.h"

#include "FirewallCalls.h"
#include "NetFwProfile.h"

namespace winapi {

NetFwPolicy::NetFwPolicy() : DispatchObject(IID_INetFwPolicy) {}

HRESULT NetFwPolicy::get_CurrentProfile(INetFwProfile** profile) {
  if (!profile) return E_POINTER;
  *profile = nullptr;
  if (HRESULT hr = InjectedFailure("INetFwPolicy::get_CurrentProfile")) return hr;
  *profile = new NetFwProfile(NET_FW_PROFILE_STANDARD);
  return S_OK;
}

HRESULT NetFwPolicy::GetProfileByType(NET_FW_PROFILE_TYPE profileType, INetFwProfile** profile) {
  if (!profile) return E_POINTER;
  *profile = nullptr;
  // Any other type value gets E_INVALIDARG before the failure check, so a bad type fails this way
  // even when a failure is injected.
  if (profileType != NET_FW_PROFILE_DOMAIN && profileType != NET_FW_PROFILE_STANDARD &&
      profileType != NET_FW_PROFILE_CURRENT)
    return E_INVALIDARG;
  if (HRESULT hr = InjectedFailure("INetFwPolicy::GetProfileByType")) return hr;
  *profile = new NetFwProfile(profileType == NET_FW_PROFILE_CURRENT ? NET_FW_PROFILE_STANDARD : profileType);
  return S_OK;
}

}  // namespace winapi
