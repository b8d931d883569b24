/*
 * Hands out the snapshot taken at enumeration: the count is the vector's size, and each Item call
 * wraps a copy of one record in a new endpoint device.
 */
#include "mmdevapi/MMDeviceCollection.h"

#include "mmdevapi/MMDevice.h"

namespace winapi {

HRESULT MMDeviceCollection::GetCount(UINT* pcDevices) {
  if (!pcDevices) return E_POINTER;
  *pcDevices = static_cast<UINT>(endpoints_.size());
  return S_OK;
}

HRESULT MMDeviceCollection::Item(UINT nDevice, IMMDevice** ppDevice) {
  if (!ppDevice) return E_POINTER;
  *ppDevice = nullptr;
  if (nDevice >= endpoints_.size()) return E_INVALIDARG;
  *ppDevice = MMDevice::ForEndpoint(directory_, endpoints_[nDevice]);
  return S_OK;
}

}  // namespace winapi
