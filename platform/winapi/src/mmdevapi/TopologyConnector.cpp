/*
 * Implements the single connector of either topology side as one object that is both IConnector
 * and IPart. filterSide_ picks its own id, name, type and flow, and each link answer such as
 * GetConnectedTo or GetTopologyObject builds a new object from the same endpoint copy, so the pair
 * is rebuilt on demand rather than linked. A connector counts as connected only when the endpoint
 * has a filter id.
 */
#include "mmdevapi/TopologyConnector.h"

#include <mmdeviceapi.h>

#include "mmdevapi/DeviceTopology.h"
#include "shared/TaskMemory.h"

namespace winapi {

IConnector* TopologyConnector::Make(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint,
                                    bool filterSide) {
  return new TopologyConnector(machineDirectory, endpoint, filterSide);
}

void* TopologyConnector::Find(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnector)) return static_cast<IConnector*>(this);
  if (IsEqualIID(riid, IID_IPart)) return static_cast<IPart*>(this);
  return nullptr;
}

std::string TopologyConnector::OwnId() const { return filterSide_ ? endpoint_.topologyDeviceId : endpoint_.id; }

HRESULT TopologyConnector::GetType(ConnectorType* pType) {
  if (!pType) return E_POINTER;
  *pType = filterSide_ ? Physical_Internal : Software_Fixed;
  return S_OK;
}

// Render data flows into the endpoint's connector and out of the filter's; capture the other way.
HRESULT TopologyConnector::GetDataFlow(DataFlow* pFlow) {
  if (!pFlow) return E_POINTER;
  bool render = endpoint_.flow == eRender;
  *pFlow = (render != filterSide_) ? In : Out;
  return S_OK;
}

HRESULT TopologyConnector::IsConnected(BOOL* pbConnected) {
  if (!pbConnected) return E_POINTER;
  *pbConnected = Connected() ? TRUE : FALSE;
  return S_OK;
}

HRESULT TopologyConnector::GetConnectedTo(IConnector** ppConTo) {
  if (!ppConTo) return E_POINTER;
  *ppConTo = nullptr;
  if (!Connected()) return E_NOTFOUND;
  *ppConTo = Make(directory_, endpoint_, !filterSide_);
  return S_OK;
}

HRESULT TopologyConnector::GetConnectorIdConnectedTo(LPWSTR* ppwstrConnectorId) {
  if (!ppwstrConnectorId) return E_POINTER;
  *ppwstrConnectorId = nullptr;
  if (!Connected()) return E_NOTFOUND;
  // A connector id is the other side's device id with its local id 0 appended, matching what
  // GetGlobalId returns on that side.
  return HandOutString((filterSide_ ? endpoint_.id : endpoint_.topologyDeviceId) + "/0", ppwstrConnectorId);
}

HRESULT TopologyConnector::GetDeviceIdConnectedTo(LPWSTR* ppwstrDeviceId) {
  if (!ppwstrDeviceId) return E_POINTER;
  *ppwstrDeviceId = nullptr;
  if (!Connected()) return E_NOTFOUND;
  return HandOutString(filterSide_ ? endpoint_.id : endpoint_.topologyDeviceId, ppwstrDeviceId);
}

HRESULT TopologyConnector::GetName(LPWSTR* ppwstrName) {
  return HandOutString(filterSide_ ? "Wave" : "Connector", ppwstrName);
}

HRESULT TopologyConnector::GetLocalId(UINT* pnId) {
  if (!pnId) return E_POINTER;
  *pnId = 0;
  return S_OK;
}

HRESULT TopologyConnector::GetGlobalId(LPWSTR* ppwstrGlobalId) { return HandOutString(OwnId() + "/0", ppwstrGlobalId); }

HRESULT TopologyConnector::GetPartType(PartType* pPartType) {
  if (!pPartType) return E_POINTER;
  *pPartType = Connector;
  return S_OK;
}

HRESULT TopologyConnector::GetSubType(GUID* pSubType) {
  if (!pSubType) return E_POINTER;
  *pSubType = GUID{};
  return S_OK;
}

HRESULT TopologyConnector::GetControlInterfaceCount(UINT* pCount) {
  if (!pCount) return E_POINTER;
  *pCount = 0;
  return S_OK;
}

HRESULT TopologyConnector::GetControlInterface(UINT, IControlInterface** ppInterfaceDesc) {
  if (!ppInterfaceDesc) return E_POINTER;
  *ppInterfaceDesc = nullptr;
  return E_INVALIDARG;
}

HRESULT TopologyConnector::EnumPartsIncoming(IPartsList** ppParts) {
  if (!ppParts) return E_POINTER;
  *ppParts = nullptr;
  // The connector has no parts on either side within its topology, as the topology holds no
  // subunits.
  return E_NOTFOUND;
}

HRESULT TopologyConnector::EnumPartsOutgoing(IPartsList** ppParts) {
  if (!ppParts) return E_POINTER;
  *ppParts = nullptr;
  return E_NOTFOUND;
}

HRESULT TopologyConnector::GetTopologyObject(IDeviceTopology** ppTopology) {
  if (!ppTopology) return E_POINTER;
  *ppTopology = filterSide_ ? DeviceTopology::ForFilter(directory_, endpoint_)
                            : DeviceTopology::ForEndpoint(directory_, endpoint_);
  return S_OK;
}

HRESULT TopologyConnector::Activate(DWORD, REFIID, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  // No control interfaces exist, matching the count of 0.
  return E_NOINTERFACE;
}

}  // namespace winapi
