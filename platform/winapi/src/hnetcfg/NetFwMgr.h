#pragma once
// The firewall manager of the older interface (class NetFwMgr): the way to the local policy.
#include <netfw.h>

#include "shared/ComObject.h"

namespace winapi {

class NetFwMgr : public DispatchObject<INetFwMgr> {
 public:
  NetFwMgr();
  static HRESULT Create(REFIID riid, void** object);

  HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** localPolicy) override;
  HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE* profileType) override;
  // Not modelled: E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE RestoreDefaults() override;
  HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR imageFileName, NET_FW_IP_VERSION ipVersion, LONG portNumber,
                                          BSTR localAddress, NET_FW_IP_PROTOCOL ipProtocol, VARIANT* allowed,
                                          VARIANT* restricted) override;
  HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION ipVersion, BSTR localAddress, BYTE type,
                                              VARIANT* allowed, VARIANT* restricted) override;
};

}  // namespace winapi
