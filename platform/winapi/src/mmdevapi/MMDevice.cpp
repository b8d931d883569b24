/*
 * Presents one audio endpoint, or the adapter filter behind it, as an IMMDevice built from a
 * copied endpoint record. The filter_ flag decides which id the device reports, whether
 * IMMEndpoint is offered and whether Activate yields only a device topology or also IKsControl.
 * State is read fresh from the machine's device stack on each GetState and Activate, so activation
 * fails once the device is gone even while the object lives on.
 */
#include "shared/StoreFailures.h"
#include "mmdevapi/MMDevice.h"

#include <ksproxy.h>
#include <machine/DeviceStack.h>
#include <machine/TextCodec.h>

#include <devicetopology.h>

#include "mmdevapi/AudioControl.h"
#include "mmdevapi/DeviceTopology.h"
#include "mmdevapi/EndpointPropertyStore.h"
#include "shared/TaskMemory.h"

namespace winapi {

IMMDevice* MMDevice::ForEndpoint(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint) {
  return new MMDevice(machineDirectory, endpoint, false);
}

IMMDevice* MMDevice::ForFilter(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint) {
  return new MMDevice(machineDirectory, endpoint, true);
}

void* MMDevice::Find(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMMDevice)) return static_cast<IMMDevice*>(this);
  // A filter is not an endpoint, so it answers IMMEndpoint with no interface.
  if (IsEqualIID(riid, IID_IMMEndpoint) && !filter_) return static_cast<IMMEndpoint*>(this);
  return nullptr;
}

// The state now, not at enumeration: an unplugged device's endpoint is not present any more.
DWORD MMDevice::CurrentState() const {
  machine::DeviceStack stack(directory_);
  if (filter_) {
    // Serial 0 marks a filter of another driver, which reads as active because there is no device
    // of that serial to look for.
    if (endpoint_.serial == 0) return DEVICE_STATE_ACTIVE;
    return stack.DevicePresent(endpoint_.serial) ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
  }
  for (const machine::AudioEndpoint& endpoint : stack.AudioEndpoints())
    if (machine::TextCodec::EqualsIgnoreCase(endpoint.id, endpoint_.id)) return endpoint.state;
  // An endpoint no longer listed by the stack reads as not present.
  return DEVICE_STATE_NOTPRESENT;
}

HRESULT MMDevice::Activate(REFIID iid, DWORD, PROPVARIANT*, void** ppInterface) try {
  if (!ppInterface) return E_POINTER;
  *ppInterface = nullptr;
  bool topology = IsEqualIID(iid, IID_IDeviceTopology);
  bool control = filter_ && IsEqualIID(iid, IID_IKsControl);
  if (!topology && !control) return E_NOINTERFACE;
  // Both interfaces need the device active now, so an unplugged device fails here with E_NOTFOUND.
  if (CurrentState() != DEVICE_STATE_ACTIVE) return E_NOTFOUND;
  if (control) {
    *ppInterface = static_cast<IKsControl*>(new AudioControl(directory_, endpoint_.serial, endpoint_.flow == eRender));
  } else {
    *ppInterface = filter_ ? DeviceTopology::ForFilter(directory_, endpoint_) : DeviceTopology::ForEndpoint(directory_, endpoint_);
  }
  return S_OK;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT MMDevice::OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) try {
  if (!ppProperties) return E_POINTER;
  *ppProperties = nullptr;
  // stgmAccess must be exactly one of the three modes; a filter's store is always read-only, and
  // an endpoint's is writable for STGM_WRITE or STGM_READWRITE.
  if (stgmAccess != STGM_READ && stgmAccess != STGM_WRITE && stgmAccess != STGM_READWRITE) return E_INVALIDARG;
  // An endpoint record without a property store refuses every access mode.
  if (!endpoint_.propertyStore) return E_ACCESSDENIED;
  *ppProperties = new EndpointPropertyStore(directory_, filter_ ? endpoint_.topologyDeviceId : endpoint_.id,
                                            !filter_ && stgmAccess != STGM_READ);
  return S_OK;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT MMDevice::GetId(LPWSTR* ppstrId) {
  return HandOutString(filter_ ? endpoint_.topologyDeviceId : endpoint_.id, ppstrId);
}

HRESULT MMDevice::GetState(DWORD* pdwState) try {
  if (!pdwState) return E_POINTER;
  *pdwState = CurrentState();
  return S_OK;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT MMDevice::GetDataFlow(EDataFlow* pDataFlow) {
  // Flow 0 reads as render and any other value as capture.
  if (!pDataFlow) return E_POINTER;
  *pDataFlow = endpoint_.flow == 0 ? eRender : eCapture;
  return S_OK;
}

}  // namespace winapi
