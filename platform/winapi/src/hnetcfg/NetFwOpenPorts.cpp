/*
 * Implements the open port collection as a view over the store's openPorts list, keyed by number
 * and protocol together. Add stores this module's own port objects and attaches them. Remove and
 * Item find entries by that pair, and a missing one gives ERROR_FILE_NOT_FOUND as an HRESULT.
 * Store exceptions become HRESULTs through CurrentFailureHresult.
 */
#include "NetFwOpenPorts.h"

#include "FirewallCalls.h"
#include "NetFwOpenPort.h"
#include "shared/NotImplemented.h"

namespace winapi {
namespace {

auto PortIs(LONG number, LONG protocol) {
  // The protocol is compared as a LONG, so Remove and Item match whatever value they are given as
  // it stands.
  return [=](const machine::FirewallOpenPort& stored) { return stored.port == number && stored.protocol == protocol; };
}

}  // namespace

NetFwOpenPorts::NetFwOpenPorts() : DispatchObject(IID_INetFwOpenPorts) {}

HRESULT NetFwOpenPorts::get_Count(long* count) try {
  return ReadValue("INetFwOpenPorts::get_Count", machine::ReadFirewall().openPorts.size(), count);
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwOpenPorts::Add(INetFwOpenPort* port) try {
  auto* ours = dynamic_cast<NetFwOpenPort*>(port);
  // A port number of 0 is refused, and put_Port never sets one.
  if (!ours || ours->Port().port == 0) return E_INVALIDARG;
  if (HRESULT hr = InjectedFailure("INetFwOpenPorts::Add")) return hr;
  const machine::FirewallOpenPort& added = ours->Port();
  StoreEntry(&machine::FirewallState::openPorts, added, PortIs(added.port, added.protocol));
  ours->Attach();
  return S_OK;
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwOpenPorts::Remove(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol) try {
  if (HRESULT hr = InjectedFailure("INetFwOpenPorts::Remove")) return hr;
  bool removed = RemoveEntry(&machine::FirewallState::openPorts, PortIs(portNumber, ipProtocol));
  return removed ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwOpenPorts::Item(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol, INetFwOpenPort** openPort) try {
  if (!openPort) return E_POINTER;
  *openPort = nullptr;
  if (HRESULT hr = InjectedFailure("INetFwOpenPorts::Item")) return hr;
  // The entry found is copied into a new attached port whose setters write back to the store.
  auto found = FindEntry(&machine::FirewallState::openPorts, PortIs(portNumber, ipProtocol));
  if (!found) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *openPort = new NetFwOpenPort(*found);
  return S_OK;
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT NetFwOpenPorts::get__NewEnum(IUnknown** newEnum) {
  if (newEnum) *newEnum = nullptr;
  return winapi::NotImplemented("INetFwOpenPorts::get__NewEnum");
}

}  // namespace winapi
