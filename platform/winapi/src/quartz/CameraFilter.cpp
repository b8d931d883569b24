/*
 * Presents a capture device of the emulated machine as a filter that reports the kernel-streaming
 * proxy class, has no pins, and offers IKsPropertySet only when the device has a property set. On
 * the virtual camera's property set, Set and Get turn pushed frames, event-handle registration and
 * image-format reads into requests to the DeviceStack under the filter's directory. QuerySupported
 * and Set log each call as a DriverRequest with its result, except for accepted frames. Get logs
 * only the calls it answers on the camera's set. The frame size and the frame-buffer writer are
 * each obtained once and then kept.
 */
#include "shared/StoreFailures.h"
#include "quartz/CameraFilter.h"

#include <machine/DeviceStack.h>
#include <unistd.h>

#include <cstring>

#include "shared/DeviceEvents.h"
#include "shared/NotImplemented.h"
#include "shared/TaskMemory.h"
#include "shared/UserBuffer.h"

namespace winapi {
namespace {

// The virtual camera driver's property set: 0 set a frame, 1 get the image format, 2 set the events.
const GUID kCameraPropertySet = {0xCB043957, 0x7B35, 0x456E, {0x9B, 0x61, 0x55, 0x13, 0x93, 0x0F, 0x4D, 0x8E}};
constexpr DWORD kPushFrame = 0;
constexpr DWORD kImageFormat = 1;
constexpr DWORD kEventHandles = 2;
// A frame record is an 8-byte address, a 4-byte length, 4 zero bytes and an 8-byte timestamp; an
// event record is three 8-byte handles.
constexpr DWORD kRecordSize = 24;
// A format read copies exactly this many bytes and needs at least this much room.
constexpr DWORD kImageFormatSize = 40;
// The kernel-streaming proxy that wraps a capture driver.
const CLSID kProxyClass = {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr HRESULT kPinNotFound = static_cast<HRESULT>(0x80040216L);  // VFW_E_NOT_FOUND

// The first means the property set is not recognised; the second means the id is not recognised
// within a known set.
HRESULT PropSetUnsupported() { return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND); }
HRESULT PropIdUnsupported() { return HRESULT_FROM_WIN32(ERROR_NOT_FOUND); }

// Reads size bytes as a little-endian number, whatever the host's byte order. For example, bytes
// 0x10 0x02 give 0x0210.
uint64_t Le(const BYTE* bytes, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

// Device stack calls report Win32 error codes, with 0 for success.
HRESULT FromError(uint32_t error) { return error == 0 ? S_OK : HRESULT_FROM_WIN32(error); }

}  // namespace

CameraFilter::CameraFilter(std::string machineDirectory, machine::VideoInputDevice device)
    : directory_(std::move(machineDirectory)), device_(std::move(device)) {}

void* CameraFilter::Find(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IMediaFilter) ||
      IsEqualIID(riid, IID_IBaseFilter))
    return static_cast<IBaseFilter*>(this);
  // A device without a property set fails this query, so callers can detect it through
  // QueryInterface.
  if (IsEqualIID(riid, IID_IKsPropertySet) && device_.propertySet) return static_cast<IKsPropertySet*>(this);
  return nullptr;
}

HRESULT CameraFilter::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = kProxyClass;
  return S_OK;
}

// State changes are only recorded; no streaming starts or stops.
HRESULT CameraFilter::Stop() {
  state_ = State_Stopped;
  return S_OK;
}

HRESULT CameraFilter::Pause() {
  state_ = State_Paused;
  return S_OK;
}

HRESULT CameraFilter::Run(REFERENCE_TIME) {
  state_ = State_Running;
  return S_OK;
}

// The wait time is ignored because state changes take effect at once.
HRESULT CameraFilter::GetState(DWORD, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  *State = static_cast<FILTER_STATE>(state_.load());
  return S_OK;
}

HRESULT CameraFilter::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  *pClock = nullptr;
  return S_OK;
}

HRESULT CameraFilter::EnumPins(IEnumPins** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return winapi::NotImplemented("IBaseFilter::EnumPins");
}

HRESULT CameraFilter::FindPin(LPCWSTR, IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  *ppPin = nullptr;
  // No pin is found, whatever name is asked for.
  return kPinNotFound;
}

// A device with a serial takes its name from the device stack, otherwise from its installed
// friendly name. The name is cut to MAX_FILTER_NAME - 1 characters so the zeroed array keeps a
// terminator.
HRESULT CameraFilter::QueryFilterInfo(FILTER_INFO* pInfo) try {
  if (!pInfo) return E_POINTER;
  std::string name = device_.serial ? machine::DeviceStack(directory_).CameraFriendlyName(device_.serial)
                                    : device_.friendlyName;
  std::wstring wide = ToWide(name).substr(0, MAX_FILTER_NAME - 1);
  std::memset(pInfo->achName, 0, sizeof pInfo->achName);
  wide.copy(pInfo->achName, wide.size());
  pInfo->pGraph = nullptr;
  return S_OK;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT CameraFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
  if (pVendorInfo) *pVendorInfo = nullptr;
  return winapi::NotImplemented("IBaseFilter::QueryVendorInfo");
}

bool CameraFilter::IsVirtualCamera(REFGUID set) const {
  // Serial 0 marks a device that is not the virtual camera, so it gets the set-not-found code even
  // when it has a property set.
  return device_.serial != 0 && IsEqualGUID(set, kCameraPropertySet);
}

// Instance bytes are always recorded, but payload bytes only when that memory is readable;
// payloadLength keeps the caller's size either way. A Win32-facility result is logged as its plain
// code, any other as the raw HRESULT.
void CameraFilter::Log(machine::DriverRequest::Kind kind, DWORD id, LPVOID instance, DWORD instanceSize,
                       const void* payload, DWORD payloadSize, DWORD outputSize, HRESULT hr) const {
  machine::DriverRequest request;
  request.kind = kind;
  request.serial = device_.serial;
  request.code = id;
  if (instance && instanceSize) request.data.assign(static_cast<BYTE*>(instance), static_cast<BYTE*>(instance) + instanceSize);
  if (payload && payloadSize && BufferReadable(payload, payloadSize)) request.payload.assign(static_cast<const BYTE*>(payload), static_cast<const BYTE*>(payload) + payloadSize);
  request.payloadLength = payloadSize;
  request.outputLength = outputSize;
  request.result = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<uint32_t>(hr);
  machine::DeviceStack(directory_).Log(machine::Driver::kCamera, request);
}

// 0 for a camera installed without a data range: it has no image size to hold frames to.
uint32_t CameraFilter::FrameBytes() {
  // kUnread marks a size not yet read. A successful read, or ERROR_NOT_READY stored as 0, is
  // cached. Any other error returns 0 uncached, so the size is asked for again next time.
  uint32_t bytes = frameBytes_.load();
  if (bytes != kUnread) return bytes;
  std::vector<uint8_t> format;
  uint32_t error = machine::DeviceStack(directory_).CameraImageFormat(device_.serial, &format);
  if (error != 0 && error != ERROR_NOT_READY) return 0;  // gone: the frame buffer says so
  frameBytes_ = bytes = error ? 0 : machine::DeviceStack::ImageBytes(format);
  return bytes;
}

// The frame goes straight from the caller's memory into the camera's frame buffer, once the
// driver has checked it as a driver probes a user buffer: one whole image of the camera's
// format, all of it readable memory of the caller.
HRESULT CameraFilter::PushFrame(const BYTE* record, DWORD size) try {
  if (!record || size < kRecordSize) return E_INVALIDARG;
  uint64_t address = Le(record, 8);
  uint32_t length = static_cast<uint32_t>(Le(record + 8, 4));
  // For example, a record with length 0x1000 and zeros in bytes 12 to 15 passes this check.
  if (address == 0 || length == 0 || Le(record + 12, 4) != 0) return E_INVALIDARG;
  uint32_t frameBytes = FrameBytes();
  // A size of 0 means the format is unknown, so any nonzero length is accepted.
  if (frameBytes != 0 && length != frameBytes) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
  const void* data = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
  if (!BufferReadable(data, length)) return HRESULT_FROM_WIN32(ERROR_NOACCESS);
  machine::FrameBuffer* frames = frames_.load();
  // The writer is opened on the first frame and kept for later ones.
  if (!frames) frames_ = frames = machine::FrameBuffer::Writer(directory_, device_.serial);
  if (!frames) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
  int64_t timestamp = static_cast<int64_t>(Le(record + 16, 8));
  // The whole record goes to the frame buffer along with the frame data and its timestamp.
  return FromError(frames->Write(data, length, timestamp, record));
} catch (...) {
  return winapi::CurrentFailureHresult();
}

// All three handles must pass AdmitDeviceEvent before any is registered, and the first refused
// handle fails the call with E_HANDLE. The handles are registered with this process's id and its
// event channel.
HRESULT CameraFilter::RegisterEvents(const BYTE* record, DWORD size) try {
  if (!record || size < kRecordSize) return E_INVALIDARG;
  uint64_t handles[3];
  for (int i = 0; i < 3; ++i) {
    handles[i] = Le(record + 8 * i, 8);
    if (!AdmitDeviceEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handles[i])))) return E_HANDLE;
  }
  std::string channel = DeviceEventChannel();
  return FromError(machine::DeviceStack(directory_).RegisterEventHandles(
      device_.serial, handles, static_cast<uint32_t>(::getpid()), channel));
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT CameraFilter::Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                          LPVOID pPropData, DWORD cbPropData) try {
  const BYTE* data = static_cast<const BYTE*>(pPropData);
  // Starts as id-not-supported, so an unknown id on the camera's set is logged and returned as
  // that. The event-registration result is logged whether or not it succeeded.
  HRESULT hr = PropIdUnsupported();
  if (!IsVirtualCamera(guidPropSet)) {
    hr = PropSetUnsupported();
  } else if (dwPropID == kPushFrame) {
    // Frames taken are counted in the buffer, not logged: only a refused one is.
    hr = PushFrame(data, cbPropData);
    if (SUCCEEDED(hr)) return hr;
  } else if (dwPropID == kEventHandles) {
    hr = RegisterEvents(data, cbPropData);
  }
  Log(machine::DriverRequest::kPropertySet, dwPropID, pInstanceData, cbInstanceData, pPropData, cbPropData, 0, hr);
  return hr;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT CameraFilter::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                          LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) try {
  // A foreign property set returns without being logged.
  if (!IsVirtualCamera(guidPropSet)) return PropSetUnsupported();
  if (pcbReturned) *pcbReturned = 0;
  HRESULT hr = PropIdUnsupported();
  if (dwPropID == kImageFormat) {
    std::vector<uint8_t> format;
    // A null buffer gives E_POINTER. A buffer under 40 bytes gives ERROR_INSUFFICIENT_BUFFER with
    // the needed 40 in pcbReturned. Only a successful read copies the format.
    if (!pPropData) {
      hr = E_POINTER;
    } else if (cbPropData < kImageFormatSize) {
      hr = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
      if (pcbReturned) *pcbReturned = kImageFormatSize;
    } else {
      hr = FromError(machine::DeviceStack(directory_).CameraImageFormat(device_.serial, &format));
      if (SUCCEEDED(hr)) {
        std::memcpy(pPropData, format.data(), kImageFormatSize);
        if (pcbReturned) *pcbReturned = kImageFormatSize;
      }
    }
  }
  // The log records the output size the caller offered, not the bytes written.
  Log(machine::DriverRequest::kPropertyGet, dwPropID, pInstanceData, cbInstanceData, nullptr, 0, cbPropData, hr);
  return hr;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

// Also another driver's filter notes what it was asked, with serial 0.
HRESULT CameraFilter::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  HRESULT hr = S_OK;
  DWORD support = 0;
  // A device's own frame support answers a frame query on the camera set first, even when its
  // serial is 0; every other query falls through to the virtual camera's fixed answers.
  if (device_.frameSupport && IsEqualGUID(guidPropSet, kCameraPropertySet) && dwPropID == kPushFrame) {
    support = device_.frameSupport;
  } else if (!IsVirtualCamera(guidPropSet)) {
    hr = PropSetUnsupported();
  } else if (dwPropID == kPushFrame || dwPropID == kEventHandles) {
    support = KSPROPERTY_SUPPORT_SET;
  } else if (dwPropID == kImageFormat) {
    support = KSPROPERTY_SUPPORT_GET;
  } else {
    hr = PropIdUnsupported();
  }
  // A null pTypeSupport turns an otherwise supported answer into E_POINTER, and that result is
  // what gets logged.
  if (SUCCEEDED(hr) && !pTypeSupport) hr = E_POINTER;
  if (SUCCEEDED(hr)) *pTypeSupport = support;
  Log(machine::DriverRequest::kQuerySupported, dwPropID, nullptr, 0, nullptr, 0, 0, hr);
  return hr;
}

}  // namespace winapi
