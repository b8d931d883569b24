/*
 * Implements the library's exports on one process-wide DeviceManager. Init sets the base serial
 * and creates deviceLock_, and Free tears down every channel and unplugs all devices. Activation
 * plugs a device into the bus, waits for Windows to install it, finds its filter or audio
 * endpoint, and stores a started DeviceChannel in the map for its kind. Data and format requests
 * go through WithActiveChannel, which holds deviceLock_ for the whole request, so a channel cannot
 * be deleted while it is in use. Separately, pathsLock_ guards the shared camera path table.
 */
#include "DeviceManager.h"

#include <objbase.h>

#include <cstring>

#include "AudioEndpoints.h"
#include "BusRequests.h"
#include "CameraNaming.h"
#include "DeviceChannel.h"
#include "DeviceInterface.h"
#include "FormatRegistry.h"
#include "VideoInputDevices.h"

namespace {

// Used until Init supplies another base.
const int kDefaultBaseSerial = 101;
// Valid indexes are 0 to 15. Free unplugs every one of them.
const int kIndexCount = 16;

// Activation waits while Windows installs a plugged-in device.
const int kAttempts = 8;
// With 8 attempts, each lookup below can wait up to 4 s (8 × 500 ms) or 4.8 s (8 × 600 ms).
const DWORD kNamePauseMs = 500;
const DWORD kPathPauseMs = 500;
const DWORD kBindPauseMs = 600;
const DWORD kEndpointPauseMs = 600;
const int kMonitorLookups = 5;
const DWORD kMonitorPauseMs = 500;

const int kPathBufferBytes = 256;

class DeviceLockScope {
 public:
  explicit DeviceLockScope(CRITICAL_SECTION* lock) : lock_(lock) { EnterCriticalSection(lock_); }
  ~DeviceLockScope() { LeaveCriticalSection(lock_); }
  DeviceLockScope(const DeviceLockScope&) = delete;
  DeviceLockScope& operator=(const DeviceLockScope&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

// Copies text with its terminating zero when buf has room for both.
int CopyOut(const std::string& text, char* buf, int size) {
  // For "abc", a size of 3 gives -1 because the zero needs a fourth byte, and a size of 4 copies
  // all four bytes.
  if (buf == nullptr || size <= 0 || text.size() >= static_cast<size_t>(size)) return -1;
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace

DeviceManager& DeviceManager::Instance() {
  // Constructed on the first call and destroyed when the library unloads.
  static DeviceManager manager;
  return manager;
}

DeviceManager::DeviceManager()
    : baseSerial_(kDefaultBaseSerial),
      deviceLock_(),
      lockReady_(false),
      cameraCount_(0),
      microphoneCount_(0),
      speakerCount_(0),
      pathsLock_() {
  // pathsLock_ is ready from construction, so path lookups work even before Init.
  InitializeCriticalSection(&pathsLock_);
}

// Runs when the library is unloaded; devices left active by a caller that never called Free
// stay as they are.
DeviceManager::~DeviceManager() {
  if (lockReady_) DeleteCriticalSection(&deviceLock_);
  DeleteCriticalSection(&pathsLock_);
}

int DeviceManager::Init(int baseSerial) {
  baseSerial_ = baseSerial;
  // The COM result is not examined, and Init always returns 1. Free balances this call with
  // CoUninitialize.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Initialising a lock that is already in use is undefined: a second Init keeps it.
  if (!lockReady_.exchange(true)) InitializeCriticalSection(&deviceLock_);
  FillInstanceNames();
  return 1;
}

void DeviceManager::FillInstanceNames() {
  // The names are the same on every Init: one copy is kept, not one per call.
  if (!instanceNameLists_[0].empty()) return;
  // Each length counts the characters, the zero and one more zero, two bytes each.
  const wchar_t* prefixes[3] = {L"vbus\\vcam", L"vbus\\vaudio", L"vbus\\vspeaker"};
  for (int kind = 0; kind < 3; ++kind) {
    for (int number = 1; number <= 4; ++number) {
      std::wstring name = prefixes[kind] + std::to_wstring(number);
      // For L"vbus\\vcam1", 10 characters give (10 + 2) × 2 = 24 bytes.
      instanceNameLists_[kind].emplace_back(name, static_cast<uint32_t>((name.size() + 2) * 2));
    }
  }
}

int DeviceManager::Free() {
  if (!lockReady_) return 1;  // nothing was initialised
  {
    // The channels are deleted under deviceLock_, so no WithActiveChannel request can be using
    // one.
    DeviceLockScope hold(&deviceLock_);
    for (int kind : {DEVICE_KIND_CAMERA, DEVICE_KIND_MICROPHONE, DEVICE_KIND_SPEAKER}) {
      for (auto& entry : Channels(kind)) {
        entry.second->SetCallback(nullptr, false);
        delete entry.second;
      }
      Channels(kind).clear();
      ChannelCount(kind) = 0;
    }
    // All three kinds are unplugged at every index, whether or not a channel was active there.
    for (int index = 0; index < kIndexCount; ++index)
      UnplugDevices(baseSerial_, index, kCameraMask | kMicrophoneMask | kSpeakerMask);
  }
  // The lock is deleted only after the scope above has left it.
  DeleteCriticalSection(&deviceLock_);
  lockReady_ = false;
  CoUninitialize();
  return 1;
}

bool DeviceManager::RemoveAllMorvanes() {
  wchar_t path[kInterfacePathChars];
  if (!FindDeviceInterface(kBusInterfaceClass, path, kInterfacePathChars)) return false;
  return SendUnplugAll(path);
}

int DeviceManager::GetNumDevices(int kind) const {
  // ChannelCount is non-const, so the cast is needed. The atomic read needs no lock.
  return const_cast<DeviceManager*>(this)->ChannelCount(kind).load();
}

bool DeviceManager::FindCameraPath(int serial, std::string& path) {
  DeviceLockScope hold(&pathsLock_);
  // The shared cameraPaths_ table is refilled on every lookup, which is why pathsLock_ is held. A
  // negative count means the listing failed.
  int count = ListCameraPaths(cameraPaths_.data(), static_cast<int>(cameraPaths_.size()));
  if (count < 0) return false;
  const std::string* found = ::FindCameraPath(cameraPaths_.data(), count, serial);
  if (found == nullptr) return false;
  path = *found;
  return true;
}

int DeviceManager::GetDevicePath(int index, char* buf, int size) {
  std::string path;
  if (!FindCameraPath(BusSerial(baseSerial_, index), path)) return -1;
  return CopyOut(path, buf, size);
}

int DeviceManager::GetVCamFriendlyName(int index, char* buf, int size) {
  char path[kPathBufferBytes];
  // A path of 256 bytes or more makes GetDevicePath fail, so no name is read.
  if (GetDevicePath(index, path, sizeof path) != 1) return -1;
  std::string name;
  if (!ReadCameraFriendlyName(path, name)) return -1;
  return CopyOut(name, buf, size);
}

int DeviceManager::SetupVideoFormat(int index, int count, int size, const void* records) {
  return StoreVideoFormats(BusSerial(baseSerial_, index), count, size, records);
}

int DeviceManager::SetupAudioFormatRange(int minSampleRate, int maxSampleRate) {
  return StoreAudioRange(L"MinSampleRate", minSampleRate, L"MaxSampleRate", maxSampleRate);
}

int DeviceManager::SetupAudioChannelRange(int minChannels, int maxChannels) {
  return StoreAudioRange(L"MinChannels", minChannels, L"MaxChannelsPcm", maxChannels);
}

int DeviceManager::ActivateDevice(int kind, int index, const char* name, DeviceEventCallback callback,
                                  void* context) {
  // The unsigned cast turns a negative index into a large value, so -1 is rejected here too.
  if (static_cast<unsigned>(index) >= kIndexCount) return -1;
  if (!lockReady_) return -1;  // before Init there is no lock to guard the maps
  // Serial 0 is the bus's "every device": its requests are refused, and looking it up would
  // find other devices, whose serials contain a 0 (101, 110 ...).
  if (Serial(kind, index) == 0) return -1;
  if (kind == DEVICE_KIND_MICROPHONE || kind == DEVICE_KIND_SPEAKER)
    return ActivateAudioDevice(kind, index, name, callback, context);
  return ActivateCamera(index, name, callback, context);
}

int DeviceManager::ActivateCamera(int index, const char* name, DeviceEventCallback callback, void* context) {
  // An already active camera is reported as 2 without plugging it again.
  if (IsActive(DEVICE_KIND_CAMERA, index)) return 2;
  // The first plug-in lets Windows create the interface key that carries the name.
  PlugInDevices(baseSerial_, index, kCameraMask, true);
  // NameCamera returns 1 when named, otherwise 3. This value becomes the activation's success
  // code.
  int result = NameCamera(index, name);
  UnplugDevices(baseSerial_, index, kCameraMask);
  // Only this second plug-in decides success. If it fails, the function returns -1.
  if (!PlugInDevices(baseSerial_, index, kCameraMask, false)) return -1;
  IBaseFilter* filter = nullptr;
  int found = FindCameraFilter(index, &filter);
  // -2 means no path was found and -3 means the filter could not be bound.
  if (found != 1) return found;
  int started = StartChannel(DEVICE_KIND_CAMERA, index, filter, nullptr, callback, context);
  // A start failure gives -5. Otherwise the result is the naming result, 1 or 3.
  return started == 1 ? result : started;
}

int DeviceManager::NameCamera(int index, const char* name) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Sleep(kNamePauseMs);
    int named = WriteCameraFriendlyName(BusSerial(baseSerial_, index), name);
    // 0 means the name was written. 1 means a key opened but the write did not succeed, so
    // retrying is pointless.
    if (named == 0) return 1;
    if (named == 1) break;
  }
  // While no key opens (-1), all 8 tries run, which is 4 s of pauses. A null name therefore always
  // waits 4 s and gives 3.
  return 3;
}

int DeviceManager::FindCameraFilter(int index, IBaseFilter** filter) {
  char path[kPathBufferBytes];
  bool found = false;
  for (int attempt = 0; attempt < kAttempts && !found; ++attempt) {
    // The pause comes before each lookup, so even the first lookup gives Windows 500 ms.
    Sleep(kPathPauseMs);
    found = GetDevicePath(index, path, sizeof path) == 1;
  }
  if (!found) return -2;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // A bind counts only when it also produced a filter.
    if (BindCaptureFilter(path, filter) && *filter) return 1;
    Sleep(kBindPauseMs);
  }
  return -3;
}

int DeviceManager::ActivateAudioDevice(int kind, int index, const char* name, DeviceEventCallback callback,
                                       void* context) {
  if (IsActive(kind, index)) return 2;
  // -1 means the plug-in failed and -4 means no endpoint was found after 8 tries, with a 600 ms
  // pause after each failure.
  if (!PlugInDevices(baseSerial_, index, KindMask(kind), false)) return -1;
  bool microphone = kind == DEVICE_KIND_MICROPHONE;
  int serial = Serial(kind, index);
  IKsControl* control = nullptr;
  for (int attempt = 0; attempt < kAttempts && !control; ++attempt) {
    if (!FindAudioEndpoint(microphone ? eCapture : eRender, &control, serial, name) || !control) {
      control = nullptr;
      Sleep(kEndpointPauseMs);
    }
  }
  if (!control) return -4;
  return StartChannel(kind, index, nullptr, control, callback, context);
}

int DeviceManager::StartChannel(int kind, int index, IBaseFilter* filter, IKsControl* control,
                                DeviceEventCallback callback, void* context) {
  // The channel owns the filter or control from here on.
  DeviceChannel* channel = new DeviceChannel(kind, filter, control, index, context);
  if (!channel->Start()) {
    delete channel;  // releases the filter or control with it
    return -5;
  }
  // Only now: events the driver signalled during the start reach no callback.
  channel->SetCallback(callback, true);
  // Insert takes deviceLock_ and replaces any channel stored at the same index.
  Insert(kind, index, channel);
  return 1;
}

int DeviceManager::DeactivateDevice(int kind, int index) {
  if (!lockReady_) return -1;
  int result = -1;
  {
    DeviceLockScope hold(&deviceLock_);
    ChannelMap& channels = Channels(kind);
    auto found = channels.find(index);
    if (found != channels.end()) {
      // Clearing the callback waits for one that is running; the channel's thread then ends.
      found->second->SetCallback(nullptr, false);
      delete found->second;
      channels.erase(found);
      ChannelCount(kind) = static_cast<int>(channels.size());
      result = 1;
    }
  }
  // The device is unplugged even when no channel was active, and the result then stays -1.
  UnplugDevices(baseSerial_, index, KindMask(kind));
  return result;
}

template <class Request>
int DeviceManager::WithActiveChannel(int kind, int index, Request request) {
  if (!lockReady_) return -1;
  // The lock is held while request runs, so a slow driver answer, such as a frame retried for up
  // to 144 ms, delays every other request and activation.
  DeviceLockScope hold(&deviceLock_);
  ChannelMap& channels = Channels(kind);
  auto found = channels.find(index);
  if (found == channels.end()) return -1;
  return request(*found->second);
}

int DeviceManager::GetImageFormat(int index, void* out) {
  return WithActiveChannel(DEVICE_KIND_CAMERA, index,
                           [&](DeviceChannel& channel) { return channel.GetImageFormat(out) ? 1 : -1; });
}

int DeviceManager::GetAudioFormat(int kind, int index, void* out) {
  return WithActiveChannel(kind, index, [&](DeviceChannel& channel) { return channel.GetAudioFormat(out) ? 1 : -1; });
}

int DeviceManager::PushImage(int index, const void* data, uint32_t length, int64_t time) {
  return WithActiveChannel(DEVICE_KIND_CAMERA, index, [&](DeviceChannel& channel) {
    // Returns 1 whenever the camera is active, even if every push try was refused.
    channel.PushImage(data, length, time);  // the driver's answer is not the caller's concern
    return 1;
  });
}

int DeviceManager::PushAudio(int index, const void* data, uint32_t length) {
  // An empty buffer is refused before any lookup.
  if (length == 0) return -1;
  return WithActiveChannel(DEVICE_KIND_MICROPHONE, index, [&](DeviceChannel& channel) {
    channel.PushAudio(data, length);
    return 1;
  });
}

int DeviceManager::PullAudio(int index, void* buffer, uint32_t length, uint32_t* received) {
  if (length == 0) return -1;
  return WithActiveChannel(DEVICE_KIND_SPEAKER, index, [&](DeviceChannel& channel) {
    uint32_t count = 0;
    channel.PullAudio(buffer, length, &count);
    // A null received is allowed, and the count is then dropped.
    if (received) *received = count;
    return 1;
  });
}

int DeviceManager::GetMediaStartTime(int kind, int index, int64_t* out) {
  return WithActiveChannel(kind, index, [&](DeviceChannel& channel) {
    // A null out is allowed, and the call still returns 1 for an active device.
    if (out) *out = channel.GetMediaStartTime();
    return 1;
  });
}

int DeviceManager::AddVAdapter(int serial) {
  wchar_t path[kInterfacePathChars];
  if (!FindDeviceInterface(kBusInterfaceClass, path, kInterfacePathChars)) return -1;
  // -1 means the bus interface was not found and -2 means the request failed.
  return SendBusRequest(path, true, serial, kAdapterHardwareId, false) ? 1 : -2;
}

int DeviceManager::RemVAdapter(int serial) {
  wchar_t path[kInterfacePathChars];
  if (!FindDeviceInterface(kBusInterfaceClass, path, kInterfacePathChars)) return -1;
  return SendBusRequest(path, false, serial, std::string(), false) ? 1 : -2;
}

int DeviceManager::AddVMon(int id, int param) {
  wchar_t path[kInterfacePathChars];
  bool found = false;
  // Up to 5 lookups with a 500 ms pause after each miss, about 2.5 s in all. RemVMon looks only
  // once.
  for (int lookup = 0; lookup < kMonitorLookups && !found; ++lookup) {
    found = FindDeviceInterface(kMonitorInterfaceClass, path, kInterfacePathChars);
    if (!found) Sleep(kMonitorPauseMs);
  }
  if (!found) return -1;
  return SendMonitorRequest(path, true, id, param) ? 1 : -2;
}

int DeviceManager::RemVMon(int id) {
  wchar_t path[kInterfacePathChars];
  if (!FindDeviceInterface(kMonitorInterfaceClass, path, kInterfacePathChars)) return -1;
  return SendMonitorRequest(path, false, id, 0) ? 1 : -2;
}

int DeviceManager::Serial(int kind, int index) const {
  // Microphones and speakers add their offsets to the base-derived serial, while cameras use it as
  // it is.
  if (kind == DEVICE_KIND_MICROPHONE) return BusSerial(baseSerial_, index, kMicrophoneSerialOffset);
  if (kind == DEVICE_KIND_SPEAKER) return BusSerial(baseSerial_, index, kSpeakerSerialOffset);
  return BusSerial(baseSerial_, index);
}

// Any kind other than microphone or speaker is treated as a camera here, in Channels and in
// ChannelCount.
int DeviceManager::KindMask(int kind) {
  if (kind == DEVICE_KIND_MICROPHONE) return kMicrophoneMask;
  if (kind == DEVICE_KIND_SPEAKER) return kSpeakerMask;
  return kCameraMask;
}

DeviceManager::ChannelMap& DeviceManager::Channels(int kind) {
  if (kind == DEVICE_KIND_MICROPHONE) return microphoneChannels_;
  if (kind == DEVICE_KIND_SPEAKER) return speakerChannels_;
  return cameraChannels_;
}

std::atomic<int>& DeviceManager::ChannelCount(int kind) {
  if (kind == DEVICE_KIND_MICROPHONE) return microphoneCount_;
  if (kind == DEVICE_KIND_SPEAKER) return speakerCount_;
  return cameraCount_;
}

bool DeviceManager::IsActive(int kind, int index) {
  DeviceLockScope hold(&deviceLock_);
  return Channels(kind).count(index) != 0;
}

void DeviceManager::Insert(int kind, int index, DeviceChannel* channel) {
  DeviceLockScope hold(&deviceLock_);
  ChannelMap& channels = Channels(kind);
  channels[index] = channel;
  // The count is recomputed from the map size, so it stays equal to the map size even when an
  // index is replaced.
  ChannelCount(kind) = static_cast<int>(channels.size());
}
