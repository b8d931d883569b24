#pragma once
// A globally open port: a new one (class NetFwOpenPort) or one of the store's as
// INetFwOpenPorts hands it out, whose changes go straight to the store.
#include <netfw.h>

#include <machine/Firewall.h>

#include <functional>

#include "shared/ComObject.h"

namespace winapi {

class NetFwOpenPort : public DispatchObject<INetFwOpenPort> {
 public:
  NetFwOpenPort();
  // One of the store's ports.
  explicit NetFwOpenPort(machine::FirewallOpenPort stored);
  static HRESULT Create(REFIID riid, void** object);

  const machine::FirewallOpenPort& Port() const { return port_; }
  // From now on the port is the store's entry of its number and protocol.
  void Attach() { attached_ = true; }

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override;
  HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION* ipVersion) override;
  HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION ipVersion) override;
  HRESULT STDMETHODCALLTYPE get_Protocol(NET_FW_IP_PROTOCOL* ipProtocol) override;
  HRESULT STDMETHODCALLTYPE put_Protocol(NET_FW_IP_PROTOCOL ipProtocol) override;
  HRESULT STDMETHODCALLTYPE get_Port(LONG* portNumber) override;
  HRESULT STDMETHODCALLTYPE put_Port(LONG portNumber) override;
  HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE* scope) override;
  HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE scope) override;
  HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddrs) override;
  HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddrs) override;
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override;
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override;
  HRESULT STDMETHODCALLTYPE get_BuiltIn(VARIANT_BOOL* builtIn) override;

 private:
  HRESULT Change(const char* call, const std::function<void(machine::FirewallOpenPort&)>& change);

  machine::FirewallOpenPort port_;
  bool attached_;
};

}  // namespace winapi
