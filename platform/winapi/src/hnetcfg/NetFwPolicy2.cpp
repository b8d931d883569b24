/*
 * Implements the rule-based policy over the machine firewall store. Reads take a fresh snapshot
 * from machine::ReadFirewall. Writes pass a lambda to machine::UpdateFirewall, which mutates the
 * FirewallState. Members that change state or hand out an object first ask InjectedFailure with
 * their interface call name and return any failure it yields. Exceptions from the store are turned
 * into an HRESULT by CurrentFailureHresult so they do not cross the COM call. Members the store
 * does not back forward to NotImplemented.
 */
#include "NetFwPolicy2.h"

#include <machine/Firewall.h>

#include "FirewallCalls.h"
#include "NetFwRules.h"
#include "shared/NotImplemented.h"

namespace winapi {
namespace {

// One profile: domain, private or public.
bool IsOneProfile(NET_FW_PROFILE_TYPE2 profileType) {
  // Exact match only: a combined mask such as domain plus private, or NET_FW_PROFILE2_ALL, is not
  // one profile and is rejected by the callers.
  return profileType == NET_FW_PROFILE2_DOMAIN || profileType == NET_FW_PROFILE2_PRIVATE ||
         profileType == NET_FW_PROFILE2_PUBLIC;
}

}  // namespace

NetFwPolicy2::NetFwPolicy2() : DispatchObject(IID_INetFwPolicy2) {}

// Creation fails with whatever ClassAvailable returns when the version-6 class is not offered.
// Otherwise the new object is queried for riid by HandOut.
HRESULT NetFwPolicy2::Create(REFIID riid, void** object) {
  // The rule-based firewall came with Windows 6.0.
  if (HRESULT hr = ClassAvailable("NetFwPolicy2", 6)) return hr;
  return HandOut(new NetFwPolicy2(), riid, object);
}

HRESULT NetFwPolicy2::get_CurrentProfileTypes(long* profileTypesBitmask) try {
  // Each call reads the whole state afresh, so the bitmask reflects any change made since the last
  // call.
  return ReadValue("INetFwPolicy2::get_CurrentProfileTypes", machine::ReadFirewall().currentProfileTypes,
                   profileTypesBitmask);
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwPolicy2::get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* enabled) try {
  // A bad profile is rejected before the store is read or a failure injected.
  if (!IsOneProfile(profileType)) return E_INVALIDARG;
  return ReadFlag("INetFwPolicy2::get_FirewallEnabled", machine::ReadFirewall().Enabled(profileType), enabled);
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwPolicy2::put_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL enabled) try {
  if (!IsOneProfile(profileType)) return E_INVALIDARG;
  // The injected failure is checked before the update, so nothing is written when it fires.
  if (HRESULT hr = InjectedFailure("INetFwPolicy2::put_FirewallEnabled")) return hr;
  // Any nonzero VARIANT_BOOL counts as on, not only VARIANT_TRUE (-1).
  machine::UpdateFirewall(
      [&](machine::FirewallState& state) { state.SetEnabled(profileType, enabled != VARIANT_FALSE); });
  return S_OK;
} catch (...) {
  return CurrentFailureHresult();
}

// These stubs ignore their arguments and return the result of NotImplemented unchanged.
HRESULT NetFwPolicy2::get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT*) {
  return winapi::NotImplemented("INetFwPolicy2::get_ExcludedInterfaces");
}
HRESULT NetFwPolicy2::put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT) {
  return winapi::NotImplemented("INetFwPolicy2::put_ExcludedInterfaces");
}
HRESULT NetFwPolicy2::get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) {
  return winapi::NotImplemented("INetFwPolicy2::get_BlockAllInboundTraffic");
}
HRESULT NetFwPolicy2::put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) {
  return winapi::NotImplemented("INetFwPolicy2::put_BlockAllInboundTraffic");
}
HRESULT NetFwPolicy2::get_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) {
  return winapi::NotImplemented("INetFwPolicy2::get_NotificationsDisabled");
}
HRESULT NetFwPolicy2::put_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) {
  return winapi::NotImplemented("INetFwPolicy2::put_NotificationsDisabled");
}
HRESULT NetFwPolicy2::get_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) {
  return winapi::NotImplemented("INetFwPolicy2::get_UnicastResponsesToMulticastBroadcastDisabled");
}
HRESULT NetFwPolicy2::put_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) {
  return winapi::NotImplemented("INetFwPolicy2::put_UnicastResponsesToMulticastBroadcastDisabled");
}

HRESULT NetFwPolicy2::get_Rules(INetFwRules** rules) {
  // The out pointer is cleared before the failure check, so a failing call leaves the caller with
  // null rather than garbage.
  if (!rules) return E_POINTER;
  *rules = nullptr;
  if (HRESULT hr = InjectedFailure("INetFwPolicy2::get_Rules")) return hr;
  *rules = new NetFwRules();
  return S_OK;
}

HRESULT NetFwPolicy2::get_ServiceRestriction(INetFwServiceRestriction** serviceRestriction) {
  // A null out pointer is tolerated here; a non-null one is cleared even though nothing is
  // returned.
  if (serviceRestriction) *serviceRestriction = nullptr;
  return winapi::NotImplemented("INetFwPolicy2::get_ServiceRestriction");
}
HRESULT NetFwPolicy2::EnableRuleGroup(long, BSTR, VARIANT_BOOL) {
  return winapi::NotImplemented("INetFwPolicy2::EnableRuleGroup");
}
HRESULT NetFwPolicy2::IsRuleGroupEnabled(long, BSTR, VARIANT_BOOL*) {
  return winapi::NotImplemented("INetFwPolicy2::IsRuleGroupEnabled");
}
HRESULT NetFwPolicy2::RestoreLocalFirewallDefaults() {
  return winapi::NotImplemented("INetFwPolicy2::RestoreLocalFirewallDefaults");
}
HRESULT NetFwPolicy2::get_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION*) {
  return winapi::NotImplemented("INetFwPolicy2::get_DefaultInboundAction");
}
HRESULT NetFwPolicy2::put_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) {
  return winapi::NotImplemented("INetFwPolicy2::put_DefaultInboundAction");
}
HRESULT NetFwPolicy2::get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION*) {
  return winapi::NotImplemented("INetFwPolicy2::get_DefaultOutboundAction");
}
HRESULT NetFwPolicy2::put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) {
  return winapi::NotImplemented("INetFwPolicy2::put_DefaultOutboundAction");
}
HRESULT NetFwPolicy2::get_IsRuleGroupCurrentlyEnabled(BSTR, VARIANT_BOOL*) {
  return winapi::NotImplemented("INetFwPolicy2::get_IsRuleGroupCurrentlyEnabled");
}
HRESULT NetFwPolicy2::get_LocalPolicyModifyState(NET_FW_MODIFY_STATE*) {
  return winapi::NotImplemented("INetFwPolicy2::get_LocalPolicyModifyState");
}

}  // namespace winapi
