/*
 * Implements the moniker for one video-input device. BindToObject builds a CameraFilter for the
 * device and records the outcome of every bind through the machine's DeviceStack, while
 * BindToStorage hands out a property bag with the device's names. IsEqual and Hash both go by the
 * display name, so two monikers of the same device compare equal and hash alike. No stack is kept:
 * each call that needs one makes a DeviceStack from the stored machine directory.
 */
#include "shared/StoreFailures.h"
#include "quartz/DeviceMoniker.h"

#include <machine/DeviceStack.h>

#include "quartz/CameraFilter.h"
#include "quartz/DevicePropertyBag.h"
#include "shared/TaskMemory.h"

namespace winapi {
namespace {

// The device moniker class of the system device enumerator.
const CLSID kDeviceMonikerClass = {0x4315D437, 0x5B8C, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

}  // namespace

DeviceMoniker::DeviceMoniker(std::string machineDirectory, machine::VideoInputDevice device)
    : ComObject(IID_IMoniker), directory_(std::move(machineDirectory)), device_(std::move(device)) {}

bool DeviceMoniker::Answers(REFIID riid) const {
  return IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStream) || ComObject::Answers(riid);
}

HRESULT DeviceMoniker::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = kDeviceMonikerClass;
  return S_OK;
}

// Wraps Bind so that every bind's HRESULT is logged, failures included; an exception from the
// logging itself becomes the stored failure's HRESULT.
HRESULT DeviceMoniker::BindToObject(IBindCtx* context, IMoniker* left, REFIID riidResult, void** ppvResult) try {
  HRESULT hr = Bind(context, left, riidResult, ppvResult);
  machine::DeviceStack(directory_).LogLookup(machine::DeviceLookup::kBindFilter, device_.displayName,
                                             static_cast<uint32_t>(hr));
  return hr;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT DeviceMoniker::Bind(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) try {
  if (!ppvResult) return E_POINTER;
  *ppvResult = nullptr;
  // A device marked not bindable fails before any device-stack lookup or filter is made.
  if (!device_.bindable) return E_FAIL;
  // A camera unplugged since the enumeration has no filter to bind.
  if (device_.serial != 0 && !machine::DeviceStack(directory_).DevicePresent(device_.serial))
    return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
  // The filter starts with one reference from new. QueryInterface adds one on success and Release
  // drops the creation reference, so the caller holds the only one; when riid is refused the
  // filter is destroyed.
  CameraFilter* filter = new CameraFilter(directory_, device_);
  HRESULT hr = filter->QueryInterface(riidResult, ppvResult);
  filter->Release();
  return hr;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT DeviceMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) try {
  if (!ppvObj) return E_POINTER;
  *ppvObj = nullptr;
  if (!IsEqualIID(riid, IID_IPropertyBag)) return E_NOINTERFACE;
  std::string name = device_.friendlyName;
  // With a nonzero serial the name is read from the device stack at bind time, not taken from the
  // record copied at enumeration.
  if (device_.serial != 0) name = machine::DeviceStack(directory_).CameraFriendlyName(device_.serial);
  *ppvObj = static_cast<IPropertyBag*>(new DevicePropertyBag(name, device_.displayName));
  return S_OK;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT DeviceMoniker::Reduce(IBindCtx*, DWORD, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) {
  if (ppmkToLeft) *ppmkToLeft = nullptr;
  if (!ppmkReduced) return E_POINTER;
  // The caller owns the pointer handed out, so it needs its own reference.
  AddRef();
  *ppmkReduced = this;
  return MK_S_REDUCED_TO_SELF;
}

HRESULT DeviceMoniker::Enum(BOOL, IEnumMoniker** ppenumMoniker) {
  if (!ppenumMoniker) return E_POINTER;
  *ppenumMoniker = nullptr;  // a simple moniker has no parts
  return S_OK;
}

HRESULT DeviceMoniker::IsEqual(IMoniker* pmkOtherMoniker) {
  if (!pmkOtherMoniker) return E_INVALIDARG;
  LPOLESTR other = nullptr;
  // A moniker that cannot give its display name counts as unequal rather than as an error.
  if (FAILED(pmkOtherMoniker->GetDisplayName(nullptr, nullptr, &other))) return S_FALSE;
  // Compared byte for byte in UTF-8, so letter case matters.
  bool same = ToUtf8(other) == device_.displayName;
  CoTaskMemFree(other);
  return same ? S_OK : S_FALSE;
}

HRESULT DeviceMoniker::Hash(DWORD* pdwHash) {
  if (!pdwHash) return E_POINTER;
  DWORD hash = 0;
  // Wraps modulo 2^32; for example "ab" gives 97*31 + 98 = 3105. Equal display names hash alike,
  // matching IsEqual.
  for (unsigned char c : device_.displayName) hash = hash * 31 + c;
  *pdwHash = hash;
  return S_OK;
}

HRESULT DeviceMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) {
  return HandOutString(device_.displayName, ppszDisplayName);
}

HRESULT DeviceMoniker::IsSystemMoniker(DWORD* pdwMksys) {
  if (!pdwMksys) return E_POINTER;
  *pdwMksys = 0;  // MKSYS_NONE
  return S_FALSE;
}

}  // namespace winapi
