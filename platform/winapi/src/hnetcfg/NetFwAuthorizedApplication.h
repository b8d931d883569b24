#pragma once
// An authorised application: a new one (class NetFwAuthorizedApplication) or one of the store's
// as INetFwAuthorizedApplications hands it out, whose changes go straight to the store.
#include <netfw.h>

#include <machine/Firewall.h>

#include <functional>

#include "shared/ComObject.h"

namespace winapi {

class NetFwAuthorizedApplication : public DispatchObject<INetFwAuthorizedApplication> {
 public:
  NetFwAuthorizedApplication();
  // One of the store's applications.
  explicit NetFwAuthorizedApplication(machine::FirewallApplication stored);
  static HRESULT Create(REFIID riid, void** object);

  const machine::FirewallApplication& Application() const { return app_; }
  // From now on the application is the store's entry of its image file name.
  void Attach() { attached_ = true; }

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override;
  HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* imageFileName) override;
  HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR imageFileName) override;
  HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION* ipVersion) override;
  HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION ipVersion) override;
  HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE* scope) override;
  HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE scope) override;
  HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddrs) override;
  HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddrs) override;
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override;
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override;

 private:
  HRESULT Change(const char* call, const std::function<void(machine::FirewallApplication&)>& change);

  machine::FirewallApplication app_;
  bool attached_;
};

}  // namespace winapi
