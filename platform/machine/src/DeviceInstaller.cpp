// Windows' side of a plugged device: once its installation time has come, the device gets
// what its driver and Windows give it (a camera its capture interface key and frame buffer,
// a microphone or speaker its endpoint); removal makes it not present and leaves the keys.
#include "DeviceState.h"

#include <machine/Registry.h>

#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace machine {
namespace {

constexpr const char* kDeviceClassesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";
constexpr const char* kCameraRangesKey = "HKLM\\SOFTWARE\\Ostrane\\Brisolt\\VCAM";
constexpr const char* kAudioRangesKey = "HKLM\\SOFTWARE\\Ostrane\\Tamsure";
constexpr size_t kBitmapHeaderOffset = 256;  // the KS_BITMAPINFOHEADER of a KS_DATARANGE_VIDEO
constexpr size_t kBitmapHeaderSize = 40;
constexpr uint32_t kEndpointActive = 1;
constexpr uint32_t kEndpointNotPresent = 4;

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The camera reads its first data range: the picture format it offers first.
std::vector<uint8_t> FirstImageFormat(const Registry& registry, uint32_t serial) {
  std::string key = kCameraRangesKey + std::to_string(serial);
  auto count = registry.GetDword(key, "DataRangesCount");
  auto size = registry.GetDword(key, "DataRangeSize");
  auto ranges = registry.Get(key, "DataRanges");
  if (!count || !size || !ranges || *count == 0 || *size < kBitmapHeaderOffset + kBitmapHeaderSize ||
      ranges->data.size() < kBitmapHeaderOffset + kBitmapHeaderSize)
    return {};
  auto begin = ranges->data.begin() + kBitmapHeaderOffset;
  return std::vector<uint8_t>(begin, begin + kBitmapHeaderSize);
}

// 16-bit PCM at the highest stored rate and channel count.
std::vector<uint8_t> StoredAudioFormat(const Registry& registry) {
  uint32_t rate = registry.GetDword(kAudioRangesKey, "MaxSampleRate").value_or(48000);
  uint32_t channels = registry.GetDword(kAudioRangesKey, "MaxChannelsPcm").value_or(2);
  if (rate == 0) rate = 48000;
  if (channels == 0 || channels > 0xFFFF / 2) channels = 2;
  uint32_t blockAlign = channels * 2;
  std::vector<uint8_t> format;
  PutLe(format, 1, 2);  // WAVE_FORMAT_PCM
  PutLe(format, channels, 2);
  PutLe(format, rate, 4);
  PutLe(format, rate * blockAlign, 4);
  PutLe(format, blockAlign, 2);
  PutLe(format, 16, 2);
  PutLe(format, 0, 2);
  return format;
}

void InstallCamera(const std::string& directory, DeviceRecord& device) {
  Registry registry(directory);
  device.imageFormat = FirstImageFormat(registry, device.serial);
  std::string key = std::string(kDeviceClassesKey) + kCaptureInterfaceClass + "\\" +
                    DeviceStack::CameraInterfaceKey(device.serial);
  // The parameters first: setting the value makes the whole key path at once, so whoever
  // sees the interface key also finds its readable "DefaultFriendlyName".
  std::string parameters = key + "\\#" + kCameraFilterMarker + "\\Device Parameters";
  if (!registry.Get(parameters, "DefaultFriendlyName"))
    registry.SetString(parameters, "DefaultFriendlyName", "Virtual Camera");
  registry.SetString(key, "DeviceInstance", device.instanceId);
  FrameBuffer::SetPresent(directory, device.serial, true);
}

void InstallAudio(const std::string& directory, DeviceState& state, DeviceRecord& device) {
  device.audioFormat = StoredAudioFormat(Registry(directory));
  bool speaker = device.IsSpeaker();
  std::string id = DeviceStack::AudioEndpointId(device.serial, speaker);
  AudioEndpoint* endpoint = state.FindEndpoint(id);
  if (!endpoint) {
    AudioEndpoint made;
    made.id = id;
    made.flow = speaker ? 0 : 1;
    made.description = speaker ? "Speakers" : "Microphone";
    made.serial = device.serial;
    state.endpoints.push_back(made);
    endpoint = &state.endpoints.back();
  }
  endpoint->topologyDeviceId = DeviceStack::AudioFilterId(device.serial, speaker);
  endpoint->state = kEndpointActive;
}

class Installer {
 public:
  static Installer& Instance() {
    static Installer* installer = new Installer;  // its thread outlives static destruction
    return *installer;
  }

  void Schedule(const std::string& directory, uint64_t dueMs) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = due_.find(directory);
    if (it != due_.end() && it->second <= dueMs) return;
    due_[directory] = dueMs;
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    wake_.notify_all();
  }

  // Drops the directory's pending installation and waits for one under way, which may have
  // scheduled the next.
  void Cancel(const std::string& directory) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      due_.erase(directory);
      if (settling_ != directory) return;
      settled_.wait(hold);
    }
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      if (due_.empty()) {
        wake_.wait(hold);
        continue;
      }
      auto next = due_.begin();
      for (auto it = due_.begin(); it != due_.end(); ++it)
        if (it->second < next->second) next = it;
      uint64_t now = MachineClockMs();
      if (next->second > now) {
        wake_.wait_for(hold, std::chrono::milliseconds(next->second - now));
        continue;
      }
      const std::string directory = next->first;
      settling_ = directory;
      due_.erase(next);
      hold.unlock();
      SettleQuietly(directory);
      hold.lock();
      settling_.clear();
      settled_.notify_all();
    }
  }

  // A test may have removed its machine meanwhile; nothing is installed there then.
  static void SettleQuietly(const std::string& directory) {
    struct stat info;
    if (::stat(directory.c_str(), &info) != 0) return;
    try {
      DeviceStack(directory).Settle();
    } catch (...) {
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable settled_;
  std::map<std::string, uint64_t> due_;
  std::string settling_;  // the directory being settled, under lock_
  bool started_ = false;
};

}  // namespace

bool InstallDueDevices(const std::string& directory, DeviceState& state, uint64_t* nextDueMs) {
  *nextDueMs = 0;
  uint64_t now = MachineClockMs();
  bool changed = false;
  for (size_t i = 0; i < state.devices.size(); ++i) {
    DeviceRecord& device = state.devices[i];
    if (device.state != BusDevice::kInstalling) continue;
    if (device.installAtMs > now) {
      if (*nextDueMs == 0 || device.installAtMs < *nextDueMs) *nextDueMs = device.installAtMs;
      continue;
    }
    if (device.IsCamera()) InstallCamera(directory, device);
    if (device.IsMicrophone() || device.IsSpeaker()) InstallAudio(directory, state, state.devices[i]);
    state.devices[i].state = BusDevice::kPresent;
    state.devices[i].installedOnce = true;
    changed = true;
  }
  return changed;
}

void RemoveDevice(const std::string& directory, DeviceState& state, uint32_t serial) {
  DeviceRecord* device = state.Find(serial);
  if (!device) return;
  if (!device->installedOnce) {  // never installed: Windows has nothing to keep
    state.devices.erase(state.devices.begin() + (device - state.devices.data()));
    return;
  }
  device->state = BusDevice::kNotPresent;
  device->handlePid = 0;
  device->handleChannel.clear();
  for (uint64_t& handle : device->handles) handle = 0;
  if (device->IsCamera()) FrameBuffer::SetPresent(directory, serial, false);
  for (AudioEndpoint& endpoint : state.endpoints)
    if (endpoint.serial == serial) endpoint.state = kEndpointNotPresent;
}

void ScheduleInstallation(const std::string& directory, uint64_t dueMs) {
  Installer::Instance().Schedule(directory, dueMs);
}

void CancelInstallations(const std::string& directory) { Installer::Instance().Cancel(directory); }

}  // namespace machine
