/*
 * Implements a single firewall rule that holds its own copy of a FirewallRule. Getters read only
 * that copy. Every setter goes through Change, which applies the edit to the copy and, once the
 * rule is attached to the store (a nonzero id), also to the stored rule of the same id. Setters
 * that validate their argument return E_INVALIDARG before Change runs, so nothing is altered. New
 * rules come from Create, which is gated on version 6.
 */
#include "NetFwRule.h"

#include <cwctype>

#include "FirewallCalls.h"
#include "shared/NotImplemented.h"

namespace winapi {

NetFwRule::NetFwRule(machine::FirewallRule rule) : DispatchObject(IID_INetFwRule), rule_(std::move(rule)) {}

HRESULT NetFwRule::Create(REFIID riid, void** object) {
  // Rules came with Windows 6.0.
  if (HRESULT hr = ClassAvailable("NetFwRule", 6)) return hr;
  return HandOut(new NetFwRule(), riid, object);
}

// Stored rules are matched by id, not by name, so renaming an attached rule still finds it.
HRESULT NetFwRule::Change(const char* call, const std::function<void(machine::FirewallRule&)>& change) {
  auto sameId = [](const machine::FirewallRule& a, const machine::FirewallRule& b) { return a.id == b.id; };
  // Passes the copy, whether it is attached, the store's rule list, the id match and the edit to
  // ChangeProperty, which returns the HRESULT.
  return ChangeProperty(call, rule_, rule_.id != 0, &machine::FirewallState::rules, sameId, change);
}

HRESULT NetFwRule::get_Name(BSTR* name) { return ReadText("INetFwRule::get_Name", rule_.name, name); }

HRESULT NetFwRule::put_Name(BSTR name) {
  // The BSTR is converted inside the lambda and stored as given; no check is made on the name.
  return Change("INetFwRule::put_Name", [&](machine::FirewallRule& r) { r.name = FromBstr(name); });
}

HRESULT NetFwRule::get_Description(BSTR* desc) {
  return ReadText("INetFwRule::get_Description", rule_.description, desc);
}

HRESULT NetFwRule::put_Description(BSTR desc) {
  return Change("INetFwRule::put_Description", [&](machine::FirewallRule& r) { r.description = FromBstr(desc); });
}

HRESULT NetFwRule::get_ApplicationName(BSTR* imageFileName) {
  return ReadText("INetFwRule::get_ApplicationName", rule_.applicationName, imageFileName);
}

HRESULT NetFwRule::put_ApplicationName(BSTR imageFileName) {
  return Change("INetFwRule::put_ApplicationName",
                [&](machine::FirewallRule& r) { r.applicationName = FromBstr(imageFileName); });
}

HRESULT NetFwRule::get_ServiceName(BSTR* serviceName) {
  return ReadText("INetFwRule::get_ServiceName", rule_.serviceName, serviceName);
}

HRESULT NetFwRule::put_ServiceName(BSTR serviceName) {
  return Change("INetFwRule::put_ServiceName",
                [&](machine::FirewallRule& r) { r.serviceName = FromBstr(serviceName); });
}

HRESULT NetFwRule::get_Protocol(LONG* protocol) { return ReadValue("INetFwRule::get_Protocol", rule_.protocol, protocol); }

HRESULT NetFwRule::put_Protocol(LONG protocol) {
  // Accepts 0 through NET_FW_IP_PROTOCOL_ANY inclusive. For example, 6 and 17 pass, while -1 and
  // anything above ANY fail.
  if (protocol < 0 || protocol > NET_FW_IP_PROTOCOL_ANY) return E_INVALIDARG;
  return Change("INetFwRule::put_Protocol", [&](machine::FirewallRule& r) { r.protocol = protocol; });
}

HRESULT NetFwRule::get_LocalPorts(BSTR* portNumbers) {
  return ReadText("INetFwRule::get_LocalPorts", rule_.localPorts, portNumbers);
}

HRESULT NetFwRule::put_LocalPorts(BSTR portNumbers) {
  return Change("INetFwRule::put_LocalPorts", [&](machine::FirewallRule& r) { r.localPorts = FromBstr(portNumbers); });
}

HRESULT NetFwRule::get_RemotePorts(BSTR* portNumbers) {
  return ReadText("INetFwRule::get_RemotePorts", rule_.remotePorts, portNumbers);
}

HRESULT NetFwRule::put_RemotePorts(BSTR portNumbers) {
  return Change("INetFwRule::put_RemotePorts",
                [&](machine::FirewallRule& r) { r.remotePorts = FromBstr(portNumbers); });
}

HRESULT NetFwRule::get_LocalAddresses(BSTR* localAddrs) {
  return ReadText("INetFwRule::get_LocalAddresses", rule_.localAddresses, localAddrs);
}

HRESULT NetFwRule::put_LocalAddresses(BSTR localAddrs) {
  return Change("INetFwRule::put_LocalAddresses",
                [&](machine::FirewallRule& r) { r.localAddresses = FromBstr(localAddrs); });
}

HRESULT NetFwRule::get_RemoteAddresses(BSTR* remoteAddrs) {
  return ReadText("INetFwRule::get_RemoteAddresses", rule_.remoteAddresses, remoteAddrs);
}

HRESULT NetFwRule::put_RemoteAddresses(BSTR remoteAddrs) {
  return Change("INetFwRule::put_RemoteAddresses",
                [&](machine::FirewallRule& r) { r.remoteAddresses = FromBstr(remoteAddrs); });
}

HRESULT NetFwRule::get_IcmpTypesAndCodes(BSTR* icmpTypesAndCodes) {
  return ReadText("INetFwRule::get_IcmpTypesAndCodes", rule_.icmpTypesAndCodes, icmpTypesAndCodes);
}

HRESULT NetFwRule::put_IcmpTypesAndCodes(BSTR icmpTypesAndCodes) {
  return Change("INetFwRule::put_IcmpTypesAndCodes",
                [&](machine::FirewallRule& r) { r.icmpTypesAndCodes = FromBstr(icmpTypesAndCodes); });
}

HRESULT NetFwRule::get_Direction(NET_FW_RULE_DIRECTION* dir) {
  return ReadValue("INetFwRule::get_Direction", rule_.direction, dir);
}

HRESULT NetFwRule::put_Direction(NET_FW_RULE_DIRECTION dir) {
  // Only inbound or outbound; any other enum value is rejected.
  if (dir != NET_FW_RULE_DIR_IN && dir != NET_FW_RULE_DIR_OUT) return E_INVALIDARG;
  return Change("INetFwRule::put_Direction", [&](machine::FirewallRule& r) { r.direction = dir; });
}

HRESULT NetFwRule::get_Interfaces(VARIANT* interfaces) {
  // The store keeps no interface list: every rule applies to all interfaces.
  if (!interfaces) return E_POINTER;
  if (HRESULT hr = InjectedFailure("INetFwRule::get_Interfaces")) return hr;
  // VT_EMPTY, the same value put_Interfaces accepts, stands for no list.
  VariantInit(interfaces);
  return S_OK;
}

HRESULT NetFwRule::put_Interfaces(VARIANT interfaces) {
  // Only the empty VARIANT that get_Interfaces returns is accepted. It goes through Change with an
  // edit that alters nothing, so it takes the same path as any other change.
  if (interfaces.vt != VT_EMPTY) return winapi::NotImplemented("INetFwRule::put_Interfaces");
  return Change("INetFwRule::put_Interfaces", [](machine::FirewallRule&) {});
}

HRESULT NetFwRule::get_InterfaceTypes(BSTR* interfaceTypes) {
  return ReadText("INetFwRule::get_InterfaceTypes", rule_.interfaceTypes, interfaceTypes);
}

namespace {

// "All", or a comma-separated list of "LAN", "Wireless" and "RemoteAccess", in any letter case.
bool ValidInterfaceTypes(const std::wstring& text) {
  // Case-insensitive equality: lengths must match, then each character is compared after towlower.
  auto same = [](const std::wstring& a, const wchar_t* b) {
    std::wstring other(b);
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::towlower(a[i]) != std::towlower(other[i])) return false;
    return true;
  };
  // "All" counts only as the whole text. "All,LAN" fails because "All" is not a list item.
  if (same(text, L"All")) return true;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(L',', start);
    // Takes the text up to the next comma, or to the end after the last one. For "LAN,wireless":
    // the comma is at 3, giving "LAN", then start becomes 4 and the rest gives "wireless", so the
    // text passes.
    std::wstring item = text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    // Empty items fail, so empty text, a trailing comma or ",," is rejected. Spaces are not
    // trimmed, so "LAN, Wireless" fails as well.
    if (!same(item, L"LAN") && !same(item, L"Wireless") && !same(item, L"RemoteAccess")) return false;
    if (comma == std::wstring::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

HRESULT NetFwRule::put_InterfaceTypes(BSTR interfaceTypes) {
  // Validation happens before Change, so an invalid list leaves both the copy and the stored rule
  // untouched.
  if (!ValidInterfaceTypes(FromBstr(interfaceTypes))) return E_INVALIDARG;
  return Change("INetFwRule::put_InterfaceTypes",
                [&](machine::FirewallRule& r) { r.interfaceTypes = FromBstr(interfaceTypes); });
}

HRESULT NetFwRule::get_Enabled(VARIANT_BOOL* enabled) { return ReadFlag("INetFwRule::get_Enabled", rule_.enabled, enabled); }

HRESULT NetFwRule::put_Enabled(VARIANT_BOOL enabled) {
  // Any nonzero VARIANT_BOOL enables the rule.
  return Change("INetFwRule::put_Enabled", [&](machine::FirewallRule& r) { r.enabled = enabled != VARIANT_FALSE; });
}

HRESULT NetFwRule::get_Grouping(BSTR* context) { return ReadText("INetFwRule::get_Grouping", rule_.grouping, context); }

HRESULT NetFwRule::put_Grouping(BSTR context) {
  return Change("INetFwRule::put_Grouping", [&](machine::FirewallRule& r) { r.grouping = FromBstr(context); });
}

HRESULT NetFwRule::get_Profiles(long* profileTypesBitmask) {
  return ReadValue("INetFwRule::get_Profiles", rule_.profiles, profileTypesBitmask);
}

HRESULT NetFwRule::put_Profiles(long profileTypesBitmask) {
  // NET_FW_PROFILE2_ALL passes as is. Any other value may use only the low three bits, so 0, 3 and
  // 7 pass while 8 fails.
  if (profileTypesBitmask != NET_FW_PROFILE2_ALL && (profileTypesBitmask & ~7L)) return E_INVALIDARG;
  return Change("INetFwRule::put_Profiles",
                [&](machine::FirewallRule& r) { r.profiles = static_cast<int32_t>(profileTypesBitmask); });
}

HRESULT NetFwRule::get_EdgeTraversal(VARIANT_BOOL* enabled) {
  return ReadFlag("INetFwRule::get_EdgeTraversal", rule_.edgeTraversal, enabled);
}

HRESULT NetFwRule::put_EdgeTraversal(VARIANT_BOOL enabled) {
  return Change("INetFwRule::put_EdgeTraversal",
                [&](machine::FirewallRule& r) { r.edgeTraversal = enabled != VARIANT_FALSE; });
}

HRESULT NetFwRule::get_Action(NET_FW_ACTION* action) { return ReadValue("INetFwRule::get_Action", rule_.action, action); }

HRESULT NetFwRule::put_Action(NET_FW_ACTION action) {
  // Only allow or block; any other action value is rejected.
  if (action != NET_FW_ACTION_ALLOW && action != NET_FW_ACTION_BLOCK) return E_INVALIDARG;
  return Change("INetFwRule::put_Action", [&](machine::FirewallRule& r) { r.action = action; });
}

}  // namespace winapi
