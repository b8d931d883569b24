/*
 * Serves an audio endpoint's three name properties by looking the id up again in the machine's
 * device stack on every read, so a description set by any process shows at once. Names yields the
 * stored description and an adapter label; GetValue derives the friendly names from them, and
 * SetValue writes only the description back through the device stack when the store was opened
 * writable. Exceptions inside the property calls become HRESULTs through CurrentFailureHresult.
 */
#include "shared/StoreFailures.h"
#include "mmdevapi/EndpointPropertyStore.h"

#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>
#include <machine/DeviceStack.h>
#include <machine/TextCodec.h>

#include "shared/TaskMemory.h"

namespace winapi {
namespace {

constexpr HRESULT kStorageAccessDenied = static_cast<HRESULT>(0x80030005L);  // STG_E_ACCESSDENIED

const PROPERTYKEY* const kKeys[] = {&PKEY_Device_DeviceDesc, &PKEY_Device_FriendlyName,
                                    &PKEY_DeviceInterface_FriendlyName};

// The endpoint's description and the name of the adapter it belongs to; false for an unknown id.
bool Names(const std::string& directory, const std::string& id, std::string* description, std::string* adapter) {
  for (const machine::AudioEndpoint& endpoint : machine::DeviceStack(directory).AudioEndpoints()) {
    // An id matches either the endpoint's own id or its filter's id, compared without case, so a
    // store opened for a filter reports the names of the endpoint it serves; serial 0 gives the
    // generic adapter label, otherwise flow 0 gives the speaker label and any other flow the
    // virtual one.
    if (!machine::TextCodec::EqualsIgnoreCase(endpoint.id, id) &&
        !machine::TextCodec::EqualsIgnoreCase(endpoint.topologyDeviceId, id))
      continue;
    *description = endpoint.description;
    *adapter = endpoint.serial == 0 ? "Audio Device" : endpoint.flow == 0 ? "Virtual Speaker" : "Virtual Audio";
    return true;
  }
  return false;
}

}  // namespace

HRESULT EndpointPropertyStore::GetCount(DWORD* cProps) {
  if (!cProps) return E_POINTER;
  *cProps = static_cast<DWORD>(sizeof kKeys / sizeof kKeys[0]);
  return S_OK;
}

HRESULT EndpointPropertyStore::GetAt(DWORD iProp, PROPERTYKEY* pkey) {
  if (!pkey) return E_POINTER;
  if (iProp >= sizeof kKeys / sizeof kKeys[0]) return E_INVALIDARG;
  *pkey = *kKeys[iProp];
  return S_OK;
}

HRESULT EndpointPropertyStore::GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) try {
  if (!pv) return E_POINTER;
  PropVariantInit(pv);
  std::string description, adapter, value;
  // The id is resolved before the key is checked, so an unknown id fails with E_NOTFOUND even for
  // keys the store does not hold.
  if (!Names(directory_, id_, &description, &adapter)) return E_NOTFOUND;
  if (IsEqualPropertyKey(key, PKEY_Device_DeviceDesc)) {
    value = description;
  } else if (IsEqualPropertyKey(key, PKEY_Device_FriendlyName)) {
    // Example: description Microphone with adapter Virtual Audio reads as Microphone (Virtual
    // Audio).
    value = description + " (" + adapter + ")";
  } else if (IsEqualPropertyKey(key, PKEY_DeviceInterface_FriendlyName)) {
    value = adapter;
  } else {
    return S_OK;  // a property the store lacks reads as VT_EMPTY
  }
  // The string comes from task memory and belongs to the caller once vt is set; if allocation
  // fails, vt stays VT_EMPTY from PropVariantInit.
  pv->pwszVal = TaskMemString(ToWide(value));
  if (!pv->pwszVal) return E_OUTOFMEMORY;
  pv->vt = VT_LPWSTR;
  return S_OK;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT EndpointPropertyStore::SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar) try {
  if (!writable_) return kStorageAccessDenied;
  // Only the description is writable; the two friendly names are derived from it and are refused
  // as access denied, while any other key is invalid.
  if (!IsEqualPropertyKey(key, PKEY_Device_DeviceDesc)) {
    bool derived = IsEqualPropertyKey(key, PKEY_Device_FriendlyName) || IsEqualPropertyKey(key, PKEY_DeviceInterface_FriendlyName);
    return derived ? kStorageAccessDenied : E_INVALIDARG;
  }
  if (propvar.vt != VT_LPWSTR || !propvar.pwszVal) return E_INVALIDARG;
  // The device stack returns a Win32 error code, 0 on success, which is mapped to an HRESULT.
  uint32_t error = machine::DeviceStack(directory_).SetEndpointDescription(id_, ToUtf8(propvar.pwszVal));
  return error == 0 ? S_OK : HRESULT_FROM_WIN32(error);
} catch (...) {
  return winapi::CurrentFailureHresult();
}

}  // namespace winapi
