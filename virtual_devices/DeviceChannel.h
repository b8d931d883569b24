#pragma once
// The library's connection to one active virtual device: the camera's capture filter or the
// audio adapter's kernel-streaming control, three driver events with a notification thread
// that turns their signals into callbacks, and the frame, audio and format requests.
#include <windows.h>
#include <dshow.h>
#include <ks.h>
#include <ksproxy.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "Morvane.h"

class DeviceChannel {
 public:
  // Takes over one reference to filter (camera) or control (microphone or speaker).
  DeviceChannel(int kind, IBaseFilter* filter, IKsControl* control, int index, void* context);
  ~DeviceChannel();
  DeviceChannel(const DeviceChannel&) = delete;
  DeviceChannel& operator=(const DeviceChannel&) = delete;

  // Hands the driver the event handles and starts the notification thread.
  bool Start();
  // Waits for a running callback; once cleared, no further callback starts.
  void SetCallback(DeviceEventCallback callback, bool enable);

  bool GetImageFormat(void* out);
  bool PushImage(const void* data, uint32_t length, int64_t time);
  bool GetAudioFormat(void* out);
  bool PullAudio(void* buffer, uint32_t length, uint32_t* received);
  bool PushAudio(const void* data, uint32_t length);
  // 100-ns units; 0 until the first event delivered to a callback.
  int64_t GetMediaStartTime() const { return mediaStartTime_.load(); }

 private:
  static DWORD WINAPI NotificationThread(LPVOID channel);
  void WaitForEvents();
  bool StartCamera(const std::vector<uint8_t>& events);
  HRESULT AudioRequest(uint32_t nodeId, bool set, void* data, uint32_t length, ULONG* returned);

  int index_;
  int kind_;
  IBaseFilter* filter_;
  IKsPropertySet* propertySet_;
  IKsControl* control_;
  DeviceEventCallback callback_;
  CRITICAL_SECTION lock_;
  HANDLE events_[4];
  HANDLE thread_;
  std::atomic<bool> stop_;
  std::atomic<int64_t> mediaStartTime_;
  void* context_;
};
