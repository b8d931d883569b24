/*
 * Serves a topology of exactly one connector and no subunits for either side of an endpoint. The
 * filter_ flag picks whose id the topology reports and which side each connector built through
 * TopologyConnector::Make stands on. Nothing is cached beyond the copied endpoint, so each
 * GetConnector or GetPartById call builds a fresh connector.
 */
#include "mmdevapi/DeviceTopology.h"

#include <mmdeviceapi.h>

#include "mmdevapi/TopologyConnector.h"
#include "shared/TaskMemory.h"

namespace winapi {

IDeviceTopology* DeviceTopology::ForEndpoint(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint) {
  return new DeviceTopology(machineDirectory, endpoint, false);
}

IDeviceTopology* DeviceTopology::ForFilter(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint) {
  return new DeviceTopology(machineDirectory, endpoint, true);
}

HRESULT DeviceTopology::GetConnectorCount(UINT* pCount) {
  if (!pCount) return E_POINTER;
  *pCount = 1;
  return S_OK;
}

HRESULT DeviceTopology::GetConnector(UINT nIndex, IConnector** ppConnector) {
  if (!ppConnector) return E_POINTER;
  *ppConnector = nullptr;
  // Only index 0 exists, matching the count of 1 from GetConnectorCount.
  if (nIndex != 0) return E_INVALIDARG;
  *ppConnector = TopologyConnector::Make(directory_, endpoint_, filter_);
  return S_OK;
}

HRESULT DeviceTopology::GetSubunitCount(UINT* pCount) {
  if (!pCount) return E_POINTER;
  *pCount = 0;
  return S_OK;
}

HRESULT DeviceTopology::GetSubunit(UINT, ISubunit** ppSubunit) {
  if (!ppSubunit) return E_POINTER;
  *ppSubunit = nullptr;
  return E_INVALIDARG;
}

HRESULT DeviceTopology::GetPartById(UINT nId, IPart** ppPart) {
  if (!ppPart) return E_POINTER;
  *ppPart = nullptr;
  if (nId != 0) return E_INVALIDARG;
  IConnector* connector = TopologyConnector::Make(directory_, endpoint_, filter_);
  // The connector is also its own IPart, so QueryInterface adds a reference to the same object;
  // releasing the one from Make leaves the caller holding just that reference, or nothing if the
  // query fails.
  HRESULT hr = connector->QueryInterface(IID_IPart, reinterpret_cast<void**>(ppPart));
  connector->Release();
  return hr;
}

HRESULT DeviceTopology::GetDeviceId(LPWSTR* ppwstrDeviceId) {
  return HandOutString(filter_ ? endpoint_.topologyDeviceId : endpoint_.id, ppwstrDeviceId);
}

HRESULT DeviceTopology::GetSignalPath(IPart*, IPart*, BOOL, IPartsList** ppParts) {
  if (!ppParts) return E_POINTER;
  *ppParts = nullptr;
  // No signal path runs between parts, as the topology has no subunits to lead through.
  return E_NOTFOUND;
}

}  // namespace winapi
