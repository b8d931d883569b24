/*
 * Implements an authorised application object that keeps its own copy of one firewall application
 * entry. A default-built object is detached: its setters change only the copy until the
 * collection's Add attaches it. An object built from a stored entry starts attached, and each
 * setter then also rewrites the store entry whose image file name matched the copy before the
 * change. Getters read the copy only and do not see store changes made through other objects.
 */
#include "NetFwAuthorizedApplication.h"

#include "FirewallCalls.h"

namespace winapi {

NetFwAuthorizedApplication::NetFwAuthorizedApplication()
    : DispatchObject(IID_INetFwAuthorizedApplication), attached_(false) {}

NetFwAuthorizedApplication::NetFwAuthorizedApplication(machine::FirewallApplication stored)
    : DispatchObject(IID_INetFwAuthorizedApplication), app_(std::move(stored)), attached_(true) {}

HRESULT NetFwAuthorizedApplication::Create(REFIID riid, void** object) {
  // Creation fails with the store's class-level code before any object is built.
  if (HRESULT hr = ClassAvailable("NetFwAuthorizedApplication")) return hr;
  return HandOut(new NetFwAuthorizedApplication(), riid, object);
}

HRESULT NetFwAuthorizedApplication::Change(const char* call,
                                           const std::function<void(machine::FirewallApplication&)>& change) {
  // Entries pair by case-blind image file name, the same key the collection uses.
  auto samePath = [](const machine::FirewallApplication& a, const machine::FirewallApplication& b) {
    return SameName(a.imageFileName, b.imageFileName);
  };
  // The match uses the copy as it was before change, so renaming the image file still finds the
  // old stored entry.
  return ChangeProperty(call, app_, attached_, &machine::FirewallState::applications, samePath, change);
}

HRESULT NetFwAuthorizedApplication::get_Name(BSTR* name) {
  return ReadText("INetFwAuthorizedApplication::get_Name", app_.name, name);
}

HRESULT NetFwAuthorizedApplication::put_Name(BSTR name) {
  return Change("INetFwAuthorizedApplication::put_Name",
                [&](machine::FirewallApplication& a) { a.name = FromBstr(name); });
}

HRESULT NetFwAuthorizedApplication::get_ProcessImageFileName(BSTR* imageFileName) {
  return ReadText("INetFwAuthorizedApplication::get_ProcessImageFileName", app_.imageFileName, imageFileName);
}

HRESULT NetFwAuthorizedApplication::put_ProcessImageFileName(BSTR imageFileName) {
  // A null or empty image name is refused, since it is the store's key and Add rejects
  // applications without one.
  if (!imageFileName || !*imageFileName) return E_INVALIDARG;
  return Change("INetFwAuthorizedApplication::put_ProcessImageFileName",
                [&](machine::FirewallApplication& a) { a.imageFileName = FromBstr(imageFileName); });
}

HRESULT NetFwAuthorizedApplication::get_IpVersion(NET_FW_IP_VERSION* ipVersion) {
  return ReadValue("INetFwAuthorizedApplication::get_IpVersion", app_.ipVersion, ipVersion);
}

HRESULT NetFwAuthorizedApplication::put_IpVersion(NET_FW_IP_VERSION ipVersion) {
  // Only values from NET_FW_IP_VERSION_V4 up to below NET_FW_IP_VERSION_MAX pass; others return
  // before the injected failure check.
  if (ipVersion < NET_FW_IP_VERSION_V4 || ipVersion >= NET_FW_IP_VERSION_MAX) return E_INVALIDARG;
  return Change("INetFwAuthorizedApplication::put_IpVersion",
                [&](machine::FirewallApplication& a) { a.ipVersion = ipVersion; });
}

HRESULT NetFwAuthorizedApplication::get_Scope(NET_FW_SCOPE* scope) {
  return ReadValue("INetFwAuthorizedApplication::get_Scope", app_.scope, scope);
}

HRESULT NetFwAuthorizedApplication::put_Scope(NET_FW_SCOPE scope) {
  if (scope < NET_FW_SCOPE_ALL || scope >= NET_FW_SCOPE_MAX) return E_INVALIDARG;
  return Change("INetFwAuthorizedApplication::put_Scope", [&](machine::FirewallApplication& a) { a.scope = scope; });
}

HRESULT NetFwAuthorizedApplication::get_RemoteAddresses(BSTR* remoteAddrs) {
  return ReadText("INetFwAuthorizedApplication::get_RemoteAddresses", app_.remoteAddresses, remoteAddrs);
}

HRESULT NetFwAuthorizedApplication::put_RemoteAddresses(BSTR remoteAddrs) {
  return Change("INetFwAuthorizedApplication::put_RemoteAddresses",
                [&](machine::FirewallApplication& a) { a.remoteAddresses = FromBstr(remoteAddrs); });
}

HRESULT NetFwAuthorizedApplication::get_Enabled(VARIANT_BOOL* enabled) {
  return ReadFlag("INetFwAuthorizedApplication::get_Enabled", app_.enabled, enabled);
}

HRESULT NetFwAuthorizedApplication::put_Enabled(VARIANT_BOOL enabled) {
  // Any nonzero VARIANT_BOOL counts as enabled, not only VARIANT_TRUE.
  return Change("INetFwAuthorizedApplication::put_Enabled",
                [&](machine::FirewallApplication& a) { a.enabled = enabled != VARIANT_FALSE; });
}

}  // namespace winapi
