#pragma once
// The library's process-wide state and the work of its exports: the active devices of each
// kind with their channels, the base of the bus serials, activation and deactivation.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Morvane.h"

class DeviceChannel;
struct IBaseFilter;
struct IKsControl;

class DeviceManager {
 public:
  // The one instance of the process.
  static DeviceManager& Instance();

  int Init(int baseSerial);
  int Free();
  bool RemoveAllMorvanes();
  int GetNumDevices(int kind) const;
  int GetDevicePath(int index, char* buf, int size);
  int GetVCamFriendlyName(int index, char* buf, int size);
  int SetupVideoFormat(int index, int count, int size, const void* records);
  int SetupAudioFormatRange(int minSampleRate, int maxSampleRate);
  int SetupAudioChannelRange(int minChannels, int maxChannels);
  int ActivateDevice(int kind, int index, const char* name, DeviceEventCallback callback, void* context);
  int DeactivateDevice(int kind, int index);
  int GetImageFormat(int index, void* out);
  int GetAudioFormat(int kind, int index, void* out);
  int PushImage(int index, const void* data, uint32_t length, int64_t time);
  int PushAudio(int index, const void* data, uint32_t length);
  int PullAudio(int index, void* buffer, uint32_t length, uint32_t* received);
  int GetMediaStartTime(int kind, int index, int64_t* out);
  int AddVAdapter(int serial);
  int RemVAdapter(int serial);
  int AddVMon(int id, int param);
  int RemVMon(int id);

 private:
  typedef std::map<int, DeviceChannel*> ChannelMap;
  typedef std::vector<std::pair<std::wstring, uint32_t>> InstanceNameList;

  DeviceManager();
  ~DeviceManager();

  int ActivateCamera(int index, const char* name, DeviceEventCallback callback, void* context);
  int ActivateAudioDevice(int kind, int index, const char* name, DeviceEventCallback callback, void* context);
  int NameCamera(int index, const char* name);
  int FindCameraFilter(int index, IBaseFilter** filter);
  // Starts the device's channel and makes the device active: 1, or -5 when the start failed.
  int StartChannel(int kind, int index, IBaseFilter* filter, IKsControl* control, DeviceEventCallback callback,
                   void* context);
  bool FindCameraPath(int serial, std::string& path);
  // Runs the channel request of an active device under the lock; -1 when none is active.
  template <class Request>
  int WithActiveChannel(int kind, int index, Request request);

  static int KindMask(int kind);
  // The bus serial of the device of that kind and index under the current base.
  int Serial(int kind, int index) const;
  ChannelMap& Channels(int kind);
  std::atomic<int>& ChannelCount(int kind);
  bool IsActive(int kind, int index);
  void Insert(int kind, int index, DeviceChannel* channel);
  void FillInstanceNames();

  std::atomic<int32_t> baseSerial_;
  CRITICAL_SECTION deviceLock_;
  // Whether deviceLock_ is initialised: between Init and Free.
  std::atomic<bool> lockReady_;
  ChannelMap cameraChannels_;
  ChannelMap microphoneChannels_;
  ChannelMap speakerChannels_;
  // Map sizes, for the count that is read without the lock.
  std::atomic<int> cameraCount_;
  std::atomic<int> microphoneCount_;
  std::atomic<int> speakerCount_;
  std::array<std::string, 16> cameraPaths_;
  // Activations of different cameras list paths at the same time.
  CRITICAL_SECTION pathsLock_;
  std::array<InstanceNameList, 3> instanceNameLists_;
};
