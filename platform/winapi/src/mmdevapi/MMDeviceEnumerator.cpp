/*
 * Answers enumeration and lookup from the current device stack, taken fresh in each call.
 * EnumAudioEndpoints copies matching records into a collection, while GetDefaultAudioEndpoint and
 * GetDevice wrap a single record in a new MMDevice. Ids are compared without case, endpoint ids
 * before filter ids. Notification registration only checks its argument.
 */
#include "shared/StoreFailures.h"
#include "mmdevapi/MMDeviceEnumerator.h"

#include <machine/DeviceStack.h>
#include <machine/TextCodec.h>

#include "mmdevapi/MMDevice.h"
#include "mmdevapi/MMDeviceCollection.h"
#include "shared/TextConversion.h"

namespace winapi {

HRESULT MMDeviceEnumerator::Create(REFIID riid, void** object) { return HandOut(new MMDeviceEnumerator, riid, object); }

HRESULT MMDeviceEnumerator::EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask, IMMDeviceCollection** ppDevices) try {
  if (!ppDevices) return E_POINTER;
  *ppDevices = nullptr;
  // eAll, the highest flow, admits both flows; the mask must be nonzero and use only the four
  // state bits.
  if (dataFlow < eRender || dataFlow > eAll || dwStateMask == 0 || (dwStateMask & ~DEVICE_STATEMASK_ALL))
    return E_INVALIDARG;
  machine::DeviceStack stack = machine::DeviceStack::Current();
  std::vector<machine::AudioEndpoint> chosen;
  for (const machine::AudioEndpoint& endpoint : stack.AudioEndpoints()) {
    if (dataFlow != eAll && endpoint.flow != dataFlow) continue;
    // An endpoint is kept if any of its state bits is in the mask, e.g. a mask of ACTIVE and
    // UNPLUGGED keeps an unplugged endpoint but not a disabled one.
    if (endpoint.state & dwStateMask) chosen.push_back(endpoint);
  }
  *ppDevices = new MMDeviceCollection(stack.Directory(), std::move(chosen));
  const char* flows[] = {"render", "capture", "all"};
  // dataFlow lies within 0 to 2 after the check above, so it always indexes one of the three
  // names.
  stack.LogLookup(machine::DeviceLookup::kAudioEndpoints, flows[dataFlow], S_OK);
  return S_OK;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT MMDeviceEnumerator::GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) try {
  if (!ppEndpoint) return E_POINTER;
  *ppEndpoint = nullptr;
  if (dataFlow != eRender && dataFlow != eCapture) return E_INVALIDARG;
  // The role is checked but not used: every role gets the same endpoint.
  if (role < eConsole || role > eCommunications) return E_INVALIDARG;
  machine::DeviceStack stack = machine::DeviceStack::Current();
  for (const machine::AudioEndpoint& endpoint : stack.AudioEndpoints()) {
    // The first active endpoint of the flow, in stack order, is the default; an endpoint in any
    // other state never is.
    if (endpoint.flow == dataFlow && endpoint.state == DEVICE_STATE_ACTIVE) {
      *ppEndpoint = MMDevice::ForEndpoint(stack.Directory(), endpoint);
      return S_OK;
    }
  }
  return E_NOTFOUND;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT MMDeviceEnumerator::GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) try {
  if (!ppDevice) return E_POINTER;
  *ppDevice = nullptr;
  // ppDevice is cleared before pwstrId is checked, so a null id still leaves the out pointer null.
  if (!pwstrId) return E_POINTER;
  std::string id = ToUtf8(pwstrId);
  machine::DeviceStack stack = machine::DeviceStack::Current();
  for (const machine::AudioEndpoint& endpoint : stack.AudioEndpoints()) {
    if (machine::TextCodec::EqualsIgnoreCase(endpoint.id, id)) {
      *ppDevice = MMDevice::ForEndpoint(stack.Directory(), endpoint);
      return S_OK;
    }
  }
  // The adapter filter behind an endpoint is a device of its own.
  for (const machine::AudioEndpoint& endpoint : stack.AudioEndpoints()) {
    // The empty check keeps an empty id from matching an endpoint that has no filter.
    if (!endpoint.topologyDeviceId.empty() && machine::TextCodec::EqualsIgnoreCase(endpoint.topologyDeviceId, id)) {
      *ppDevice = MMDevice::ForFilter(stack.Directory(), endpoint);
      return S_OK;
    }
  }
  return E_NOTFOUND;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

// Endpoint changes are not reported; a client polls the enumerator.
HRESULT MMDeviceEnumerator::RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) {
  return pClient ? S_OK : E_POINTER;
}

HRESULT MMDeviceEnumerator::UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) {
  return pClient ? S_OK : E_POINTER;
}

}  // namespace winapi
