/*
 * Implements an open port object that keeps its own copy of one port entry and is detached or
 * attached in the same way as the application object. Stored ports are known by number and
 * protocol together, so a setter on an attached port rewrites the store entry that had the copy's
 * number and protocol before the change. Setters check their argument before the injected failure
 * check, and getters answer from the copy.
 */
#include "NetFwOpenPort.h"

#include "FirewallCalls.h"

namespace winapi {

// Detached: setters change port_ alone until the collection's Add attaches it.
NetFwOpenPort::NetFwOpenPort() : DispatchObject(IID_INetFwOpenPort), attached_(false) {}

NetFwOpenPort::NetFwOpenPort(machine::FirewallOpenPort stored)
    : DispatchObject(IID_INetFwOpenPort), port_(std::move(stored)), attached_(true) {}

HRESULT NetFwOpenPort::Create(REFIID riid, void** object) {
  if (HRESULT hr = ClassAvailable("NetFwOpenPort")) return hr;
  return HandOut(new NetFwOpenPort(), riid, object);
}

HRESULT NetFwOpenPort::Change(const char* call, const std::function<void(machine::FirewallOpenPort&)>& change) {
  auto samePort = [](const machine::FirewallOpenPort& a, const machine::FirewallOpenPort& b) {
    // Both number and protocol must match, so TCP 80 and UDP 80 are separate entries.
    return a.port == b.port && a.protocol == b.protocol;
  };
  return ChangeProperty(call, port_, attached_, &machine::FirewallState::openPorts, samePort, change);
}

HRESULT NetFwOpenPort::get_Name(BSTR* name) { return ReadText("INetFwOpenPort::get_Name", port_.name, name); }

HRESULT NetFwOpenPort::put_Name(BSTR name) {
  return Change("INetFwOpenPort::put_Name", [&](machine::FirewallOpenPort& p) { p.name = FromBstr(name); });
}

HRESULT NetFwOpenPort::get_IpVersion(NET_FW_IP_VERSION* ipVersion) {
  return ReadValue("INetFwOpenPort::get_IpVersion", port_.ipVersion, ipVersion);
}

HRESULT NetFwOpenPort::put_IpVersion(NET_FW_IP_VERSION ipVersion) {
  if (ipVersion < NET_FW_IP_VERSION_V4 || ipVersion >= NET_FW_IP_VERSION_MAX) return E_INVALIDARG;
  return Change("INetFwOpenPort::put_IpVersion", [&](machine::FirewallOpenPort& p) { p.ipVersion = ipVersion; });
}

HRESULT NetFwOpenPort::get_Protocol(NET_FW_IP_PROTOCOL* ipProtocol) {
  return ReadValue("INetFwOpenPort::get_Protocol", port_.protocol, ipProtocol);
}

HRESULT NetFwOpenPort::put_Protocol(NET_FW_IP_PROTOCOL ipProtocol) {
  // Only TCP and UDP are accepted; any other protocol value gives E_INVALIDARG.
  if (ipProtocol != NET_FW_IP_PROTOCOL_TCP && ipProtocol != NET_FW_IP_PROTOCOL_UDP) return E_INVALIDARG;
  return Change("INetFwOpenPort::put_Protocol", [&](machine::FirewallOpenPort& p) { p.protocol = ipProtocol; });
}

HRESULT NetFwOpenPort::get_Port(LONG* portNumber) { return ReadValue("INetFwOpenPort::get_Port", port_.port, portNumber); }

HRESULT NetFwOpenPort::put_Port(LONG portNumber) {
  // Port numbers run 1 to 65535, so this setter never gives a port the 0 that Add refuses.
  if (portNumber < 1 || portNumber > 65535) return E_INVALIDARG;
  // Changing an attached port's number moves the stored entry: TCP 80 set to 8080 finds the entry
  // by 80 and rewrites it to 8080.
  return Change("INetFwOpenPort::put_Port", [&](machine::FirewallOpenPort& p) { p.port = portNumber; });
}

HRESULT NetFwOpenPort::get_Scope(NET_FW_SCOPE* scope) { return ReadValue("INetFwOpenPort::get_Scope", port_.scope, scope); }

HRESULT NetFwOpenPort::put_Scope(NET_FW_SCOPE scope) {
  if (scope < NET_FW_SCOPE_ALL || scope >= NET_FW_SCOPE_MAX) return E_INVALIDARG;
  return Change("INetFwOpenPort::put_Scope", [&](machine::FirewallOpenPort& p) { p.scope = scope; });
}

HRESULT NetFwOpenPort::get_RemoteAddresses(BSTR* remoteAddrs) {
  return ReadText("INetFwOpenPort::get_RemoteAddresses", port_.remoteAddresses, remoteAddrs);
}

HRESULT NetFwOpenPort::put_RemoteAddresses(BSTR remoteAddrs) {
  return Change("INetFwOpenPort::put_RemoteAddresses",
                [&](machine::FirewallOpenPort& p) { p.remoteAddresses = FromBstr(remoteAddrs); });
}

HRESULT NetFwOpenPort::get_Enabled(VARIANT_BOOL* enabled) {
  return ReadFlag("INetFwOpenPort::get_Enabled", port_.enabled, enabled);
}

HRESULT NetFwOpenPort::put_Enabled(VARIANT_BOOL enabled) {
  return Change("INetFwOpenPort::put_Enabled",
                [&](machine::FirewallOpenPort& p) { p.enabled = enabled != VARIANT_FALSE; });
}

HRESULT NetFwOpenPort::get_BuiltIn(VARIANT_BOOL* builtIn) {
  // BuiltIn has no setter; its value comes only from the stored entry or the default copy.
  return ReadFlag("INetFwOpenPort::get_BuiltIn", port_.builtIn, builtIn);
}

}  // namespace winapi
