#pragma once
// The globally open ports of the older interface: a view of the store's ports, which are known
// by number and protocol.
#include <netfw.h>

#include "shared/ComObject.h"

namespace winapi {

class NetFwOpenPorts : public DispatchObject<INetFwOpenPorts> {
 public:
  NetFwOpenPorts();

  HRESULT STDMETHODCALLTYPE get_Count(long* count) override;
  // A port of the same number and protocol is replaced.
  HRESULT STDMETHODCALLTYPE Add(INetFwOpenPort* port) override;
  HRESULT STDMETHODCALLTYPE Remove(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol) override;
  HRESULT STDMETHODCALLTYPE Item(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol, INetFwOpenPort** openPort) override;
  // Enumeration is not offered.
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) override;
};

}  // namespace winapi
