/*
 * Declares the COM class behind INetFwPolicy2 on DispatchObject, with a static factory for class
 * creation and one override for each interface member.
 */
#pragma once
// The rule-based firewall policy (class NetFwPolicy2, Windows 6.0 and later): the firewall's
// on/off state, which is one for every profile here, the current profiles and the rules.
// Members the store does not model answer E_NOTIMPL.
#include <netfw.h>

#include "shared/ComObject.h"

namespace winapi {

// Holds no state of its own. Every member reads or writes the machine firewall store, so any
// number of these objects agree.
class NetFwPolicy2 : public DispatchObject<INetFwPolicy2> {
 public:
  NetFwPolicy2();
  // Class factory entry: fails as ClassAvailable decides for version 6, otherwise returns a new
  // object queried for riid.
  static HRESULT Create(REFIID riid, void** object);

  // The store's current profile bitmask, copied out unchanged.
  HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(long* profileTypesBitmask) override;
  // profileType must be exactly one of domain, private or public, otherwise E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* enabled) override;
  // Same profile rule as the getter. Any nonzero enabled value switches the profile on.
  HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL enabled) override;
  HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2 profileType, VARIANT* interfaces) override;
  HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2 profileType, VARIANT interfaces) override;
  HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* block) override;
  HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL block) override;
  HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* disabled) override;
  HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL disabled) override;
  HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2 profileType,
                                                                             VARIANT_BOOL* disabled) override;
  HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2 profileType,
                                                                             VARIANT_BOOL disabled) override;
  // Returns a new rule collection on each call; all of them view the same stored rules.
  HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** rules) override;
  // Clears the out pointer, then answers through NotImplemented.
  HRESULT STDMETHODCALLTYPE get_ServiceRestriction(INetFwServiceRestriction** serviceRestriction) override;
  HRESULT STDMETHODCALLTYPE EnableRuleGroup(long profileTypesBitmask, BSTR group, VARIANT_BOOL enable) override;
  HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(long profileTypesBitmask, BSTR group, VARIANT_BOOL* enabled) override;
  HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() override;
  HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION* action) override;
  HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION action) override;
  HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION* action) override;
  HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION action) override;
  HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR group, VARIANT_BOOL* enabled) override;
  HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE* modifyState) override;
};

}  // namespace winapi
