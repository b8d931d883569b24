/*
 * Holds endpoint records and the machine directory they came from, both fixed at construction;
 * nothing rereads the stack, so later arrivals or removals never change the count or order.
 */
#pragma once
// The endpoints an enumeration found, as they were then.
#include <mmdeviceapi.h>

#include <machine/Devices.h>

#include <string>
#include <vector>

#include "shared/ComObject.h"

namespace winapi {

class MMDeviceCollection : public ComObject<IMMDeviceCollection> {
 public:
  MMDeviceCollection(std::string machineDirectory, std::vector<machine::AudioEndpoint> endpoints)
      : ComObject(IID_IMMDeviceCollection), directory_(std::move(machineDirectory)), endpoints_(std::move(endpoints)) {}

  HRESULT STDMETHODCALLTYPE GetCount(UINT* pcDevices) override;
  HRESULT STDMETHODCALLTYPE Item(UINT nDevice, IMMDevice** ppDevice) override;

 private:
  std::string directory_;
  // Kept in enumeration order; Item's index counts into it.
  std::vector<machine::AudioEndpoint> endpoints_;
};

}  // namespace winapi
