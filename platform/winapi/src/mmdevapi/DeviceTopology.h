/*
 * Describes an endpoint's or adapter filter's topology whose content is fixed at construction:
 * directory_ names the machine store, endpoint_ is a copy of the endpoint record, and filter_
 * chooses the side. Objects come only from the two static factories, since the constructor is
 * private.
 */
#pragma once
// The device topology of an endpoint or of the adapter filter behind it: one connector each,
// the endpoint's connected to the filter's.
#include <devicetopology.h>

#include <machine/Devices.h>

#include <string>

#include "shared/ComObject.h"

namespace winapi {

class DeviceTopology : public ComObject<IDeviceTopology> {
 public:
  static IDeviceTopology* ForEndpoint(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint);
  static IDeviceTopology* ForFilter(const std::string& machineDirectory, const machine::AudioEndpoint& endpoint);

  HRESULT STDMETHODCALLTYPE GetConnectorCount(UINT* pCount) override;
  HRESULT STDMETHODCALLTYPE GetConnector(UINT nIndex, IConnector** ppConnector) override;
  HRESULT STDMETHODCALLTYPE GetSubunitCount(UINT* pCount) override;
  HRESULT STDMETHODCALLTYPE GetSubunit(UINT, ISubunit** ppSubunit) override;
  HRESULT STDMETHODCALLTYPE GetPartById(UINT nId, IPart** ppPart) override;
  HRESULT STDMETHODCALLTYPE GetDeviceId(LPWSTR* ppwstrDeviceId) override;
  HRESULT STDMETHODCALLTYPE GetSignalPath(IPart*, IPart*, BOOL, IPartsList** ppParts) override;

 private:
  DeviceTopology(std::string machineDirectory, machine::AudioEndpoint endpoint, bool filter)
      : ComObject(IID_IDeviceTopology), directory_(std::move(machineDirectory)), endpoint_(std::move(endpoint)), filter_(filter) {}

  std::string directory_;
  machine::AudioEndpoint endpoint_;
  // False for the endpoint side, true for the filter side; it selects the reported device id and
  // the side of every connector handed out.
  bool filter_;
};

}  // namespace winapi
