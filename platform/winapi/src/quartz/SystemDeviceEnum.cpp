/*
 * Makes moniker enumerators from the current device stack. Only the video-input category has
 * devices, and any other category yields no enumerator.
 */
#include "shared/StoreFailures.h"
#include "quartz/SystemDeviceEnum.h"

#include <machine/DeviceStack.h>

#include "quartz/MonikerEnum.h"

namespace winapi {

HRESULT SystemDeviceEnum::Create(REFIID riid, void** object) { return HandOut(new SystemDeviceEnum, riid, object); }

HRESULT SystemDeviceEnum::CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD) try {
  if (!ppEnumMoniker) return E_POINTER;
  *ppEnumMoniker = nullptr;
  machine::DeviceStack stack = machine::DeviceStack::Current();
  std::vector<machine::VideoInputDevice> devices;
  bool videoInputs = IsEqualCLSID(clsidDeviceClass, CLSID_VideoInputDeviceCategory);
  if (videoInputs) devices = stack.VideoInputDevices();
  // An empty or unknown category returns S_FALSE with a null enumerator.
  HRESULT hr = S_FALSE;  // an empty category has no enumerator
  if (!devices.empty()) {
    *ppEnumMoniker = new MonikerEnum(stack.Directory(), std::move(devices));
    hr = S_OK;
  }
  // Only video-input lookups are logged, each with its result.
  if (videoInputs) stack.LogLookup(machine::DeviceLookup::kVideoInputs, std::string(), static_cast<uint32_t>(hr));
  return hr;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

}  // namespace winapi
