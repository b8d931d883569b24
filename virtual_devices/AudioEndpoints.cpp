/*
 * Finds the capture or render endpoint whose kernel-streaming filter carries a given serial, and
 * hands back that filter's IKsControl. FindAudioEndpoint enumerates every endpoint of the flow.
 * For each one, TakeControl follows connector 0 through the topology to the filter's device id,
 * and BelongsTo checks that id for the kind's marker and the serial. The filter is then opened by
 * that id and activated for IKsControl. The first endpoint that passes wins and may also get a new
 * description; COM must be initialized on the calling thread for CoCreateInstance to succeed, and
 * the caller owns the reference placed in *control.
 */
#include "AudioEndpoints.h"

#include <atlbase.h>
// Before ksproxy.h: mingw-w64's devicetopology.h declares IKsControl again unless it comes first.
#include <devicetopology.h>
#include <ks.h>
#include <ksproxy.h>
#include <functiondiscoverykeys_devpkey.h>
#include <propidl.h>

#include <cstdio>
#include <string>

#include "SerialField.h"
#include "Utf8Text.h"

#ifdef __MINGW32__
// mingw-w64's devicetopology.h spells IPart's method in the plural; the slot is the same.
#define GetTopologyObject GetTopologyObjects
#endif

namespace {

// The device id of the kernel-streaming filter that the endpoint's connector 0 leads to.
bool AdapterDeviceId(IMMDevice* endpoint, std::wstring& id) {
  CComPtr<IDeviceTopology> topology;
  if (FAILED(endpoint->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&topology))))
    return false;
  CComPtr<IConnector> connector;
  if (FAILED(topology->GetConnector(0, &connector))) return false;
  CComPtr<IConnector> connectedTo;
  if (FAILED(connector->GetConnectedTo(&connectedTo))) return false;
  CComPtr<IPart> part;
  if (FAILED(connectedTo->QueryInterface(IID_IPart, reinterpret_cast<void**>(&part)))) return false;
  CComPtr<IDeviceTopology> adapter;
  if (FAILED(part->GetTopologyObject(&adapter))) return false;
  LPWSTR text = nullptr;
  // The id string is allocated by the callee and freed with CoTaskMemFree once copied.
  if (FAILED(adapter->GetDeviceId(&text)) || text == nullptr) return false;
  id = text;
  CoTaskMemFree(text);
  return true;
}

bool BelongsTo(const std::wstring& id, EDataFlow flow, int serial) {
  // Capture endpoints look for "vaudio" and every other flow for "vspeaker"; the serial must then
  // appear in the field after that marker.
  size_t marker = id.find(flow == eCapture ? L"vaudio" : L"vspeaker");
  return marker != std::wstring::npos && SerialFieldContains(id, marker, serial);
}

void SetDescription(IPropertyStore* store, const char* name) {
  std::wstring wide;
  if (!Utf8ToWide(name, wide)) return;  // not valid UTF-8: the endpoint keeps its name
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_LPWSTR;
  // The variant only points into wide, which lives past SetValue, so it is not cleared afterwards;
  // the result of SetValue is not checked.
  value.pwszVal = &wide[0];
  store->SetValue(PKEY_Device_DeviceDesc, value);
}

bool TakeControl(IMMDeviceEnumerator* devices, IMMDevice* endpoint, EDataFlow flow, int serial,
                 IKsControl** control) {
  std::wstring id;
  if (!AdapterDeviceId(endpoint, id) || !BelongsTo(id, flow, serial)) return false;
  CComPtr<IMMDevice> adapter;
  if (FAILED(devices->GetDevice(id.c_str(), &adapter))) return false;
  HRESULT hr = adapter->Activate(IID_IKsControl, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(control));
  // *control is reset to null on failure, so neither FindAudioEndpoint's loop nor its caller sees
  // a half-set pointer.
  if (FAILED(hr) || *control == nullptr) {
    *control = nullptr;
    return false;
  }
  return true;
}

}  // namespace

bool FindAudioEndpoint(EDataFlow flow, IKsControl** control, int serial, const char* name) {
  *control = nullptr;
  CComPtr<IMMDeviceEnumerator> devices;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                              reinterpret_cast<void**>(&devices))))
    return false;
  CComPtr<IMMDeviceCollection> endpoints;
  // DEVICE_STATEMASK_ALL includes endpoints that are disabled or unplugged.
  if (FAILED(devices->EnumAudioEndpoints(flow, DEVICE_STATEMASK_ALL, &endpoints))) return false;
  UINT count = 0;
  endpoints->GetCount(&count);
  char line[128];
  snprintf(line, sizeof line, "VAUD found %d endpoints", static_cast<int>(count));
  OutputDebugStringA(line);
  for (UINT i = 0; i < count; ++i) {
    CComPtr<IMMDevice> endpoint;
    if (FAILED(endpoints->Item(i, &endpoint))) continue;
    CComPtr<IPropertyStore> store;
    // An endpoint whose store cannot be opened for writing is still matched; it just cannot be
    // renamed.
    if (FAILED(endpoint->OpenPropertyStore(STGM_READWRITE, &store))) store.Release();
    if (!TakeControl(devices, endpoint, flow, serial, control)) continue;
    if (name != nullptr && *name != '\0' && store) SetDescription(store, name);
    return true;
  }
  return false;
}
