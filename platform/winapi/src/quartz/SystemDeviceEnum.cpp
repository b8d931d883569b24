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
  if (IsEqualCLSID(clsidDeviceClass, CLSID_VideoInputDeviceCategory)) devices = stack.VideoInputDevices();
  if (devices.empty()) return S_FALSE;  // an empty category has no enumerator
  *ppEnumMoniker = new MonikerEnum(stack.Directory(), std::move(devices));
  return S_OK;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

}  // namespace winapi
