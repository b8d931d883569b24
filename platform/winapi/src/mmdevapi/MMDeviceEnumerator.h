#pragma once
// The audio endpoint enumerator: the machine's endpoints by data flow and state, and any
// endpoint or adapter filter by its id.
#include <mmdeviceapi.h>

#include "shared/ComObject.h"

namespace winapi {

class MMDeviceEnumerator : public ComObject<IMMDeviceEnumerator> {
 public:
  static HRESULT Create(REFIID riid, void** object);

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask,
                                              IMMDeviceCollection** ppDevices) override;
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) override;
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) override;
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) override;
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) override;

 private:
  MMDeviceEnumerator() : ComObject(IID_IMMDeviceEnumerator) {}
};

}  // namespace winapi
