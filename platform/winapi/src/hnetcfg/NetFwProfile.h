#pragma once
// A profile of the older interface: the firewall's on/off state (the same one the rule-based
// policy reports), the authorised applications and the globally open ports. Members the store
// does not model answer E_NOTIMPL.
#include <netfw.h>

#include "shared/ComObject.h"

namespace winapi {

class NetFwProfile : public DispatchObject<INetFwProfile> {
 public:
  explicit NetFwProfile(NET_FW_PROFILE_TYPE type);

  HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL* enabled) override;
  HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL enabled) override;
  HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL* notAllowed) override;
  HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL notAllowed) override;
  HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL* disabled) override;
  HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL disabled) override;
  HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL* disabled) override;
  HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL disabled) override;
  HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings** remoteAdminSettings) override;
  HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings** icmpSettings) override;
  HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts** openPorts) override;
  HRESULT STDMETHODCALLTYPE get_Services(INetFwServices** services) override;
  HRESULT STDMETHODCALLTYPE get_AuthorizedApplications(INetFwAuthorizedApplications** apps) override;

 private:
  NET_FW_PROFILE_TYPE type_;
};

}  // namespace winapi
