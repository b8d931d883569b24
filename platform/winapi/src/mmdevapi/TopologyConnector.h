/*
 * Declares a connector that carries its own copy of the endpoint record and machine directory, so
 * any number of connectors for one endpoint coexist without shared state. Make is the only way to
 * build one, since constructor and destructor are private. ConnectTo, Disconnect and the
 * control-change callbacks go to NotImplemented.
 */
#pragma once
// Connector 0 of an endpoint's or a filter's topology; as a part it leads to its topology.
#include <devicetopology.h>
#include <machine/Devices.h>

#include <atomic>
#include <string>

#include "shared/ComObject.h"
#include "shared/NotImplemented.h"

namespace winapi {

class TopologyConnector final : public DualComObject<IConnector, IPart> {
 public:
  static IConnector* Make(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint, bool filterSide);

  HRESULT STDMETHODCALLTYPE GetType(ConnectorType* pType) override;
  HRESULT STDMETHODCALLTYPE GetDataFlow(DataFlow* pFlow) override;
  HRESULT STDMETHODCALLTYPE ConnectTo(IConnector*) override { return winapi::NotImplemented("IConnector::ConnectTo"); }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return winapi::NotImplemented("IConnector::Disconnect"); }
  HRESULT STDMETHODCALLTYPE IsConnected(BOOL* pbConnected) override;
  HRESULT STDMETHODCALLTYPE GetConnectedTo(IConnector** ppConTo) override;
  HRESULT STDMETHODCALLTYPE GetConnectorIdConnectedTo(LPWSTR* ppwstrConnectorId) override;
  HRESULT STDMETHODCALLTYPE GetDeviceIdConnectedTo(LPWSTR* ppwstrDeviceId) override;

  HRESULT STDMETHODCALLTYPE GetName(LPWSTR* ppwstrName) override;
  HRESULT STDMETHODCALLTYPE GetLocalId(UINT* pnId) override;
  HRESULT STDMETHODCALLTYPE GetGlobalId(LPWSTR* ppwstrGlobalId) override;
  HRESULT STDMETHODCALLTYPE GetPartType(PartType* pPartType) override;
  HRESULT STDMETHODCALLTYPE GetSubType(GUID* pSubType) override;
  HRESULT STDMETHODCALLTYPE GetControlInterfaceCount(UINT* pCount) override;
  HRESULT STDMETHODCALLTYPE GetControlInterface(UINT, IControlInterface** ppInterfaceDesc) override;
  HRESULT STDMETHODCALLTYPE EnumPartsIncoming(IPartsList** ppParts) override;
  HRESULT STDMETHODCALLTYPE EnumPartsOutgoing(IPartsList** ppParts) override;
  HRESULT STDMETHODCALLTYPE GetTopologyObject(IDeviceTopology** ppTopology) override;
  HRESULT STDMETHODCALLTYPE Activate(DWORD, REFIID, void** ppvObject) override;
  HRESULT STDMETHODCALLTYPE RegisterControlChangeCallback(REFGUID, IControlChangeNotify*) override {
    return winapi::NotImplemented("IPart::RegisterControlChangeCallback");
  }
  HRESULT STDMETHODCALLTYPE UnregisterControlChangeCallback(IControlChangeNotify*) override {
    return winapi::NotImplemented("IPart::UnregisterControlChangeCallback");
  }

 private:
  TopologyConnector(std::string machineDirectory, machine::AudioEndpoint endpoint, bool filterSide)
      : directory_(std::move(machineDirectory)), endpoint_(std::move(endpoint)), filterSide_(filterSide) {}
  ~TopologyConnector() override = default;
  // Answers IUnknown and IConnector with the connector pointer and IPart with the part pointer;
  // any other interface is refused.
  void* Find(REFIID riid) override;
  std::string OwnId() const;
  // The filter id is empty when the endpoint has no adapter filter; every method that follows the
  // link then fails with E_NOTFOUND.
  bool Connected() const { return !endpoint_.topologyDeviceId.empty(); }

  std::string directory_;
  machine::AudioEndpoint endpoint_;
  // True for the filter's connector, false for the endpoint's.
  bool filterSide_;
};

}  // namespace winapi
