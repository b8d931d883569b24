/*
 * Declares the rule COM class. It owns a FirewallRule copy, lets NetFwRules read it through Rule,
 * and binds to a stored rule through Attach. From then on the private Change forwards every setter
 * to the store as well.
 */
#pragma once
// A firewall rule: a new, unattached rule (class NetFwRule) or one of the store's rules as
// INetFwRules hands it out, whose changes go straight to the store.
#include <netfw.h>

#include <machine/Firewall.h>

#include <functional>

#include "shared/ComObject.h"

namespace winapi {

// A rule object is either unattached, holding only its own copy, or attached, with its id naming a
// rule in the store.
class NetFwRule : public DispatchObject<INetFwRule> {
 public:
  // With no argument it starts from a default-built FirewallRule. NetFwRules::Item passes a copy
  // of a stored rule, id included.
  explicit NetFwRule(machine::FirewallRule rule = machine::FirewallRule());
  // Class factory entry: fails as ClassAvailable decides for version 6, otherwise returns a new
  // unattached rule queried for riid.
  static HRESULT Create(REFIID riid, void** object);

  // Read-only view of this object's copy; NetFwRules::Add takes the rule to store from here.
  const machine::FirewallRule& Rule() const { return rule_; }
  // From now on the rule is the store's rule of this id.
  void Attach(uint64_t id) { rule_.id = id; }

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override;
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* desc) override;
  HRESULT STDMETHODCALLTYPE put_Description(BSTR desc) override;
  HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR* imageFileName) override;
  HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR imageFileName) override;
  HRESULT STDMETHODCALLTYPE get_ServiceName(BSTR* serviceName) override;
  HRESULT STDMETHODCALLTYPE put_ServiceName(BSTR serviceName) override;
  HRESULT STDMETHODCALLTYPE get_Protocol(LONG* protocol) override;
  HRESULT STDMETHODCALLTYPE put_Protocol(LONG protocol) override;
  HRESULT STDMETHODCALLTYPE get_LocalPorts(BSTR* portNumbers) override;
  HRESULT STDMETHODCALLTYPE put_LocalPorts(BSTR portNumbers) override;
  HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR* portNumbers) override;
  HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR portNumbers) override;
  HRESULT STDMETHODCALLTYPE get_LocalAddresses(BSTR* localAddrs) override;
  HRESULT STDMETHODCALLTYPE put_LocalAddresses(BSTR localAddrs) override;
  HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddrs) override;
  HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddrs) override;
  HRESULT STDMETHODCALLTYPE get_IcmpTypesAndCodes(BSTR* icmpTypesAndCodes) override;
  HRESULT STDMETHODCALLTYPE put_IcmpTypesAndCodes(BSTR icmpTypesAndCodes) override;
  HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION* dir) override;
  HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION dir) override;
  HRESULT STDMETHODCALLTYPE get_Interfaces(VARIANT* interfaces) override;
  HRESULT STDMETHODCALLTYPE put_Interfaces(VARIANT interfaces) override;
  HRESULT STDMETHODCALLTYPE get_InterfaceTypes(BSTR* interfaceTypes) override;
  HRESULT STDMETHODCALLTYPE put_InterfaceTypes(BSTR interfaceTypes) override;
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override;
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override;
  HRESULT STDMETHODCALLTYPE get_Grouping(BSTR* context) override;
  HRESULT STDMETHODCALLTYPE put_Grouping(BSTR context) override;
  HRESULT STDMETHODCALLTYPE get_Profiles(long* profileTypesBitmask) override;
  // Takes NET_FW_PROFILE2_ALL or a mask of the low three bits; anything else is E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE put_Profiles(long profileTypesBitmask) override;
  HRESULT STDMETHODCALLTYPE get_EdgeTraversal(VARIANT_BOOL* enabled) override;
  HRESULT STDMETHODCALLTYPE put_EdgeTraversal(VARIANT_BOOL enabled) override;
  HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* action) override;
  HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION action) override;

 private:
  // Applies change to this rule and, once it is the store's, to the stored rule.
  HRESULT Change(const char* call, const std::function<void(machine::FirewallRule&)>& change);

  // A nonzero id marks the rule as attached. The other fields are what every getter returns.
  machine::FirewallRule rule_;
};

}  // namespace winapi
