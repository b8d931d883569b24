/*
 * Implements a profile of the older interface on the same machine firewall store the rule-based
 * policy uses. The profile type is fixed at construction. The on/off members translate it through
 * ProfilesOf into the newer profile bits before reading or updating the store. The authorised
 * applications and globally open ports are handed out as new collection objects. Members without a
 * backing in the store forward to NotImplemented.
 */
#include "NetFwProfile.h"

#include <machine/Firewall.h>

#include "FirewallCalls.h"
#include "NetFwAuthorizedApplications.h"
#include "NetFwOpenPorts.h"
#include "shared/NotImplemented.h"

namespace winapi {

// NetFwPolicy maps NET_FW_PROFILE_CURRENT to the standard profile before constructing, so get_Type
// reports the resolved type.
NetFwProfile::NetFwProfile(NET_FW_PROFILE_TYPE type) : DispatchObject(IID_INetFwProfile), type_(type) {}

HRESULT NetFwProfile::get_Type(NET_FW_PROFILE_TYPE* type) { return ReadValue("INetFwProfile::get_Type", type_, type); }

namespace {

// The newer profiles an older one stands for: the domain profile, or the standard one as
// whichever of private and public is current.
int32_t ProfilesOf(NET_FW_PROFILE_TYPE type, const machine::FirewallState& state) {
  // The domain profile maps only to the newer domain bit, whatever profiles are current.
  if (type == NET_FW_PROFILE_DOMAIN) return machine::kFirewallDomain;
  // Keeps only the private and public bits of the current set. If both are current, the standard
  // profile stands for both.
  int32_t current = state.currentProfileTypes & (machine::kFirewallPrivate | machine::kFirewallPublic);
  // If neither is current, for example only domain, the mask is empty and the standard profile
  // falls back to private.
  return current ? current : machine::kFirewallPrivate;
}

}  // namespace

HRESULT NetFwProfile::get_FirewallEnabled(VARIANT_BOOL* enabled) try {
  // One snapshot serves both ProfilesOf and the read, so the mask and the flags come from the same
  // state.
  machine::FirewallState state = machine::ReadFirewall();
  return ReadFlag("INetFwProfile::get_FirewallEnabled", state.AllEnabled(ProfilesOf(type_, state)), enabled);
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwProfile::put_FirewallEnabled(VARIANT_BOOL enabled) try {
  if (HRESULT hr = InjectedFailure("INetFwProfile::put_FirewallEnabled")) return hr;
  // ProfilesOf runs inside the update on the state being written, so the mask matches the state it
  // changes.
  machine::UpdateFirewall([&](machine::FirewallState& state) {
    state.SetEnabled(ProfilesOf(type_, state), enabled != VARIANT_FALSE);
  });
  return S_OK;
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwProfile::get_ExceptionsNotAllowed(VARIANT_BOOL*) {
  return winapi::NotImplemented("INetFwProfile::get_ExceptionsNotAllowed");
}
HRESULT NetFwProfile::put_ExceptionsNotAllowed(VARIANT_BOOL) {
  return winapi::NotImplemented("INetFwProfile::put_ExceptionsNotAllowed");
}
HRESULT NetFwProfile::get_NotificationsDisabled(VARIANT_BOOL*) {
  return winapi::NotImplemented("INetFwProfile::get_NotificationsDisabled");
}
HRESULT NetFwProfile::put_NotificationsDisabled(VARIANT_BOOL) {
  return winapi::NotImplemented("INetFwProfile::put_NotificationsDisabled");
}
HRESULT NetFwProfile::get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL*) {
  return winapi::NotImplemented("INetFwProfile::get_UnicastResponsesToMulticastBroadcastDisabled");
}
HRESULT NetFwProfile::put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL) {
  return winapi::NotImplemented("INetFwProfile::put_UnicastResponsesToMulticastBroadcastDisabled");
}

HRESULT NetFwProfile::get_RemoteAdminSettings(INetFwRemoteAdminSettings** remoteAdminSettings) {
  // The out pointer is cleared when given, then the call answers through NotImplemented.
  if (remoteAdminSettings) *remoteAdminSettings = nullptr;
  return winapi::NotImplemented("INetFwProfile::get_RemoteAdminSettings");
}

HRESULT NetFwProfile::get_IcmpSettings(INetFwIcmpSettings** icmpSettings) {
  if (icmpSettings) *icmpSettings = nullptr;
  return winapi::NotImplemented("INetFwProfile::get_IcmpSettings");
}

HRESULT NetFwProfile::get_GloballyOpenPorts(INetFwOpenPorts** openPorts) {
  // The out pointer is cleared before the failure check, so a failed call returns null. Each
  // success returns a new collection.
  if (!openPorts) return E_POINTER;
  *openPorts = nullptr;
  if (HRESULT hr = InjectedFailure("INetFwProfile::get_GloballyOpenPorts")) return hr;
  *openPorts = new NetFwOpenPorts();
  return S_OK;
}

HRESULT NetFwProfile::get_Services(INetFwServices** services) {
  if (services) *services = nullptr;
  return winapi::NotImplemented("INetFwProfile::get_Services");
}

HRESULT NetFwProfile::get_AuthorizedApplications(INetFwAuthorizedApplications** apps) {
  // Same pattern as get_GloballyOpenPorts: a null out pointer gives E_POINTER, and an injected
  // failure leaves null behind.
  if (!apps) return E_POINTER;
  *apps = nullptr;
  if (HRESULT hr = InjectedFailure("INetFwProfile::get_AuthorizedApplications")) return hr;
  *apps = new NetFwAuthorizedApplications();
  return S_OK;
}

}  // namespace winapi
