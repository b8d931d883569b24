/*
 * Connects the library to one virtual device, either a camera through its filter's property set or
 * an audio device through kernel-streaming property requests. Start hands the driver three event
 * handles, then runs a thread that waits on them together with a fourth stop event. Under lock_,
 * that thread turns each signal into a call of the stored callback. The frame, format and audio
 * methods each send one property request and report whether it succeeded. The destructor sets
 * stop_, signals the stop event and joins the thread before closing the handles.
 */
#include "DeviceChannel.h"

#include <mmsystem.h>

#include <vector>

#include "DriverRecords.h"

namespace {

// The camera driver's property set: 0 pushes a frame, 1 reads the image format, 2 takes the
// event handles.
const GUID kCameraPropertySet = {0xCB043957, 0x7B35, 0x456E, {0x9B, 0x61, 0x55, 0x13, 0x93, 0x0F, 0x4D, 0x8E}};
const DWORD kFrameProperty = 0;
const DWORD kImageFormatProperty = 1;
const DWORD kEventsProperty = 2;
// GetImageFormat asks for this many bytes, so its out buffer must hold at least 40.
const DWORD kImageFormatBytes = 40;

// Nodes of the audio adapter's device-specific property.
const uint32_t kAudioDataNode = 7;
const uint32_t kAudioFormatNode = 9;
const uint32_t kEventsNode = 10;
const uint32_t kEventsAgainNode = 11;
// GetAudioFormat asks for this many bytes, so its out buffer must hold at least 18.
const uint32_t kAudioFormatBytes = 18;

// A frame that is refused every time costs 8 tries with an 18 ms pause after each, which is 144
// ms.
const int kPushAttempts = 8;
const DWORD kPushPauseMs = 18;
// Index of the stop event, the fourth handle. Only handles 0 to 2 are given to the driver.
const DWORD kStopEvent = 3;

}  // namespace

DeviceChannel::DeviceChannel(int kind, IBaseFilter* filter, IKsControl* control, int index, void* context)
    : index_(index),
      kind_(kind),
      filter_(filter),
      propertySet_(nullptr),
      control_(control),
      callback_(nullptr),
      thread_(nullptr),
      stop_(false),
      mediaStartTime_(0),
      context_(context) {
  InitializeCriticalSection(&lock_);
  // Auto-reset events that start unsignalled, so each wait wakes once per SetEvent.
  for (HANDLE& event : events_) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

DeviceChannel::~DeviceChannel() {
  if (propertySet_) propertySet_->Release();
  if (control_) control_->Release();
  // stop_ is set before the stop event is signalled, so the woken thread leaves its loop instead
  // of waiting again.
  stop_ = true;
  SetEvent(events_[kStopEvent]);
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  DeleteCriticalSection(&lock_);
  if (filter_) filter_->Release();
  for (HANDLE event : events_)
    if (event) CloseHandle(event);
}

bool DeviceChannel::Start() {
  // The record holds the first three handles, each widened to 64 bits. The stop event is never
  // sent.
  std::vector<uint8_t> events = DriverRecords::EventHandleRecord(events_);
  if (filter_) {
    if (!StartCamera(events)) return false;
  } else if (control_) {
    // The driver takes the handles on two nodes; neither answer is examined.
    AudioRequest(kEventsNode, true, events.data(), static_cast<uint32_t>(events.size()), nullptr);
    AudioRequest(kEventsAgainNode, true, events.data(), static_cast<uint32_t>(events.size()), nullptr);
  }
  thread_ = CreateThread(nullptr, 0, NotificationThread, this, 0, nullptr);
  return true;
}

bool DeviceChannel::StartCamera(const std::vector<uint8_t>& events) {
  // propertySet_ is reset to null after a failed query, so the destructor does not release an
  // undefined pointer.
  if (FAILED(filter_->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&propertySet_)))) {
    propertySet_ = nullptr;
    return false;
  }
  // A camera whose frame property cannot be set is refused. StartChannel then deletes the channel.
  DWORD support = 0;
  if (FAILED(propertySet_->QuerySupported(kCameraPropertySet, kFrameProperty, &support)) ||
      !(support & KSPROPERTY_SUPPORT_SET))
    return false;
  // The answer to the handle hand-over is not examined.
  propertySet_->Set(kCameraPropertySet, kEventsProperty, nullptr, 0, const_cast<uint8_t*>(events.data()),
                    static_cast<DWORD>(events.size()));
  return true;
}

void DeviceChannel::SetCallback(DeviceEventCallback callback, bool enable) {
  EnterCriticalSection(&lock_);
  // Because the thread holds lock_ for the whole callback, this store waits until a running
  // callback returns.
  callback_ = enable ? callback : nullptr;
  LeaveCriticalSection(&lock_);
}

DWORD WINAPI DeviceChannel::NotificationThread(LPVOID channel) {
  static_cast<DeviceChannel*>(channel)->WaitForEvents();
  return 0;
}

void DeviceChannel::WaitForEvents() {
  while (!stop_) {
    // Subtracting WAIT_OBJECT_0 maps the four handles to 0 to 3. A failed wait (WAIT_FAILED)
    // becomes a value far above 3.
    DWORD signalled = WaitForMultipleObjects(4, events_, FALSE, INFINITE) - WAIT_OBJECT_0;
    if (signalled > kStopEvent) break;  // the wait failed: spinning would not mend it
    EnterCriticalSection(&lock_);
    // The stop event, index 3, calls no callback. The loop then checks stop_ again.
    if (signalled < kStopEvent && callback_) {
      // timeGetTime gives milliseconds, and 10000 turns them into 100-ns units, so 2500 ms gives
      // 25,000,000. Each delivered event overwrites the value.
      mediaStartTime_ = static_cast<int64_t>(timeGetTime()) * 10000;
      callback_(kind_, index_, static_cast<int>(signalled), context_);
    }
    LeaveCriticalSection(&lock_);
  }
}

bool DeviceChannel::GetImageFormat(void* out) {
  if (!propertySet_) return false;
  DWORD returned = 0;
  return SUCCEEDED(propertySet_->Get(kCameraPropertySet, kImageFormatProperty, nullptr, 0, out, kImageFormatBytes,
                                     &returned));
}

bool DeviceChannel::PushImage(const void* data, uint32_t length, int64_t time) {
  if (!propertySet_) return false;
  std::vector<uint8_t> frame = DriverRecords::FramePushRecord(data, length, time);
  bool pushed = false;
  for (int attempt = 0; attempt < kPushAttempts && !pushed; ++attempt) {
    pushed = SUCCEEDED(propertySet_->Set(kCameraPropertySet, kFrameProperty, nullptr, 0, frame.data(),
                                         static_cast<DWORD>(frame.size())));
    if (!pushed) Sleep(kPushPauseMs);
  }
  return pushed;
}

bool DeviceChannel::GetAudioFormat(void* out) {
  if (!control_) return false;
  ULONG returned = 0;
  return SUCCEEDED(AudioRequest(kAudioFormatNode, false, out, kAudioFormatBytes, &returned));
}

bool DeviceChannel::PullAudio(void* buffer, uint32_t length, uint32_t* received) {
  if (!control_) {
    *received = 0;
    return false;
  }
  ULONG returned = 0;
  HRESULT hr = AudioRequest(kAudioDataNode, false, buffer, length, &returned);
  *received = returned;
  return SUCCEEDED(hr);
}

bool DeviceChannel::PushAudio(const void* data, uint32_t length) {
  if (!control_) return false;
  ULONG returned = 0;
  return SUCCEEDED(AudioRequest(kAudioDataNode, true, const_cast<void*>(data), length, &returned));
}

HRESULT DeviceChannel::AudioRequest(uint32_t nodeId, bool set, void* data, uint32_t length, ULONG* returned) {
  std::vector<uint8_t> property = DriverRecords::AudioDevSpecificProperty(nodeId, set);
  ULONG ignored = 0;
  // A null returned is replaced with a local, so callers may skip the count.
  return control_->KsProperty(reinterpret_cast<PKSPROPERTY>(property.data()), static_cast<ULONG>(property.size()),
                              data, length, returned ? returned : &ignored);
}
