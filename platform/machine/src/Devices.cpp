/*
 * Gives callers a per-machine-directory view of the simulated device stack. Settings such as
 * driver installation, interface counts, install delay, test-added video devices and audio
 * endpoints are changed through DeviceStateFile::Update, and each call re-reads and rewrites the
 * state file. Queries for bus devices, interfaces, video devices and endpoints go through
 * DeviceStack, built fresh on each call. Per-device audio lives as byte-queue files in the data
 * directory. Requests and lookups come from the shared log, and device events are sent as
 * datagrams to the device's handle channel.
 */
#include <machine/Devices.h>

#include <machine/DeviceStack.h>
#include <machine/MachineDirectory.h>

#include "ControlChannelAddress.h"
#include "DeviceState.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace machine {
namespace {

// Joins data directory, serial and suffix, for example serial 7 with ".microphone" gives
// "<dir>/device-data/7.microphone". DataDirectory also creates that directory if it is missing.
std::string AudioPath(const std::string& directory, uint32_t serial, const char* what) {
  return DeviceStateFile(directory).DataDirectory() + "/" + std::to_string(serial) + what;
}

}  // namespace

// The stored directory is whatever MachineDirectory::Prepare returns, and every later call uses
// it.
Devices::Devices(const std::string& machineDirectory) : directory_(MachineDirectory::Prepare(machineDirectory)) {}

Devices Devices::Current() { return Devices(MachineDirectory::Current()); }

bool Devices::DriverInstalled(Driver driver) const { return DeviceStack(directory_).DriverInstalled(driver); }

// The lambda always returns true, so the state file is rewritten even when the driver was already
// installed.
void Devices::InstallDriver(Driver driver) const {
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    state.drivers[static_cast<int>(driver)] = true;
    return true;
  });
}

void Devices::RemoveDriver(Driver driver) const {
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    state.drivers[static_cast<int>(driver)] = false;
    return true;
  });
}

void Devices::SetInterfaceCount(Driver driver, int count) const {
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    // Negative counts are clamped, so -3 is stored as 0.
    state.interfaces[static_cast<int>(driver)] = std::max(count, 0);
    return true;
  });
}

std::vector<std::string> Devices::InterfacePaths(Driver driver) const {
  // Camera and audio both map to the capture interface class.
  const char* interfaceClass = driver == Driver::kBus       ? kBusInterfaceClass
                               : driver == Driver::kMonitor ? kMonitorInterfaceClass
                                                            : kCaptureInterfaceClass;
  return DeviceStack(directory_).InterfacePaths(interfaceClass);
}

void Devices::SetInstallDelay(uint32_t milliseconds) const {
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    state.installDelayMs = milliseconds;
    return true;
  });
}

uint32_t Devices::InstallDelay() const { return DeviceStateFile(directory_).Read().installDelayMs; }

void Devices::CancelInstallations() const { machine::CancelInstallations(directory_); }

// Polls every 10 ms against a steady clock. Even with a timeout of 0 it checks once, and it
// returns true when there are no devices at all.
bool Devices::WaitUntilInstalled(uint32_t timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto devices = BusDevices();
    bool pending = std::any_of(devices.begin(), devices.end(),
                               [](const BusDevice& device) { return device.state == BusDevice::kInstalling; });
    if (!pending) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<BusDevice> Devices::BusDevices() const {
  // DeviceStack is asked to settle before the file is read, and each record is then converted to a
  // BusDevice.
  DeviceStack(directory_).Settle();
  std::vector<BusDevice> devices;
  for (const DeviceRecord& record : DeviceStateFile(directory_).Read().devices) devices.push_back(record);
  return devices;
}

std::optional<BusDevice> Devices::BusDeviceBySerial(uint32_t serial) const {
  auto record = DeviceStack(directory_).Device(serial);
  if (!record) return std::nullopt;
  return static_cast<BusDevice>(*record);
}

bool Devices::Present(uint32_t serial) const { return DeviceStack(directory_).DevicePresent(serial); }

std::vector<Monitor> Devices::Monitors() const { return DeviceStateFile(directory_).Read().monitors; }

std::vector<DriverRequest> Devices::Requests(Driver driver) const { return ReadRequests(directory_, driver); }

void Devices::ClearRequests(Driver driver) const { machine::ClearRequests(directory_, driver); }

std::vector<DeviceLookup> Devices::Lookups() const { return ReadLookups(directory_); }

bool Devices::ReadCameraFrame(uint32_t serial, CameraFrame* frame) const {
  return FrameBuffer::Read(directory_, serial, frame);
}

std::vector<uint8_t> Devices::ReadMicrophoneAudio(uint32_t serial) const {
  // A room of static_cast<size_t>(-1) is the largest size_t, so this takes every byte not yet
  // taken. The function below reads the whole file, including bytes already taken.
  return TakeQueuedBytes(AudioPath(directory_, serial, ".microphone"), static_cast<size_t>(-1));
}

std::vector<uint8_t> Devices::MicrophoneAudioReceived(uint32_t serial) const {
  std::string all = StateFile::ReadWhole(AudioPath(directory_, serial, ".microphone"));
  return std::vector<uint8_t>(all.begin(), all.end());
}

void Devices::RenderToSpeaker(uint32_t serial, const std::vector<uint8_t>& audio) const {
  AppendQueued(AudioPath(directory_, serial, ".speaker"), audio.data(), audio.size());
}

bool Devices::SignalEvent(uint32_t serial, int eventIndex) const {
  // Only indexes 0 to 2 are valid, one for each stored handle.
  if (eventIndex < 0 || eventIndex > 2) return false;
  auto device = DeviceStack(directory_).Device(serial);
  // Sends only to a present device that has a handle channel.
  if (!device || device->state != BusDevice::kPresent || device->handleChannel.empty()) return false;
  uint64_t handle = device->handles[eventIndex];
  uint8_t message[8];
  // The handle goes out as 8 bytes, least significant byte first. For example 0x0102 is sent as 02
  // 01 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) message[i] = static_cast<uint8_t>(handle >> (8 * i));
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  socklen_t length = ChannelAddress(device->handleChannel, &address);
  // Returns true only when all 8 bytes go out in one datagram. The socket is closed either way.
  bool sent = ::sendto(fd, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&address), length) ==
              static_cast<ssize_t>(sizeof message);
  ::close(fd);
  return sent;
}

std::vector<VideoInputDevice> Devices::VideoInputDevices() const { return DeviceStack(directory_).VideoInputDevices(); }

void Devices::AddVideoInputDevice(const VideoInputDevice& device) const {
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    state.videoDevices.push_back(device);
    // VideoFields stores no serial, so the serial is set to 0 here before the entry is stored.
    state.videoDevices.back().serial = 0;
    return true;
  });
}

void Devices::RemoveVideoInputDevice(const std::string& displayName) const {
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    auto& list = state.videoDevices;
    // Every entry with that display name is removed, and the comparison is case-sensitive.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const VideoInputDevice& device) { return device.displayName == displayName; }),
               list.end());
    return true;
  });
}

std::vector<AudioEndpoint> Devices::AudioEndpoints() const { return DeviceStack(directory_).AudioEndpoints(); }

std::optional<AudioEndpoint> Devices::AudioEndpointBySerial(uint32_t serial, int flow) const {
  for (const AudioEndpoint& endpoint : AudioEndpoints())
    if (endpoint.serial == serial && endpoint.flow == flow) return endpoint;
  return std::nullopt;
}

void Devices::AddAudioEndpoint(const AudioEndpoint& endpoint) const {
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    // FindEndpoint ignores letter case, so this replaces an endpoint whose id differs only in
    // case, and the new id's spelling wins.
    if (AudioEndpoint* existing = state.FindEndpoint(endpoint.id)) {
      *existing = endpoint;
    } else {
      state.endpoints.push_back(endpoint);
    }
    return true;
  });
}

void Devices::RemoveAudioEndpoint(const std::string& id) const {
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    auto& list = state.endpoints;
    // Unlike AddAudioEndpoint, this matches ids exactly, so an id that differs only in case is
    // left in place.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const AudioEndpoint& endpoint) { return endpoint.id == id; }),
               list.end());
    return true;
  });
}

}  // namespace machine
