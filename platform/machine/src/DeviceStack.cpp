/*
 * Simulates a machine's bus, monitor and camera drivers on top of its device state file. IoControl
 * applies plug-in, unplug and monitor requests inside one DeviceStateFile::Update and logs every
 * request with its result. A plug-in only marks a device as installing. Settle, which runs before
 * most queries, makes due devices present and schedules the background installer for the next one.
 * Audio passes through per-device queue files: AppendQueued adds to them and TakeQueued reads from
 * them, both under a shared lock file. The static members derive a device's interface paths,
 * registry keys and endpoint ids from its serial.
 */
#include <machine/DeviceStack.h>

#include <machine/FileLock.h>
#include <machine/MachineDirectory.h>
#include <machine/Registry.h>
#include <machine/TextCodec.h>

#include "DeviceErrors.h"
#include "DeviceState.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace machine {
namespace {

namespace err = device_error;

constexpr const char* kCamera = "VBUS\\VCAM";
constexpr const char* kMicrophone = "VBUS\\VAUDIO";
constexpr const char* kSpeaker = "VBUS\\VSPEAKER";
constexpr const char* kDisplayAdapter = "ost\\VMonitor";
// The parent part of the instance ids the bus gives its children.
constexpr const char* kInstancePrefix = "\\1&2a3b4c5d&0&";
constexpr const char* kAudioCategory = "{6994ad04-93ef-11d0-a3cc-00a0c9223196}";

uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool AllZero(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The one hardware id of a plug-in record: UTF-16LE, its terminator, one more zero.
bool ParseHardwareIds(const uint8_t* bytes, size_t size, std::string* id) {
  // The smallest record is one character, its terminator and the extra zero, which is 6 bytes.
  // "VBUS\VCAM" takes 9 units plus 2, which is 22 bytes.
  if (size < 6 || size % 2 != 0) return false;
  std::u16string units = TextCodec::FromUtf16Le(bytes, size);
  if (units[units.size() - 1] != 0 || units[units.size() - 2] != 0) return false;
  units.resize(units.size() - 2);
  // A zero still inside the id means several ids were sent, and that is refused.
  if (units.find(u'\0') != std::u16string::npos) return false;
  *id = TextCodec::Utf16ToUtf8(units);
  for (const char* known : {kCamera, kMicrophone, kSpeaker, kDisplayAdapter}) {
    if (TextCodec::EqualsIgnoreCase(*id, known)) {
      *id = known;
      return true;
    }
  }
  return false;
}

uint32_t PlugIn(DeviceState& state, bool first, const uint8_t* input, size_t length) {
  // The first word must be 8, the size of the length-and-serial header; the hardware ids follow
  // it.
  if (length < 8 || Le32(input) != 8) return err::kInvalidParameter;
  uint32_t serial = Le32(input + 4);
  std::string hardwareId;
  if (serial == 0 || !ParseHardwareIds(input + 8, length - 8, &hardwareId)) return err::kInvalidParameter;
  DeviceRecord* existing = state.Find(serial);
  // A serial that is still installing or present cannot be plugged in again; only a not-present
  // record is reused.
  if (existing && existing->state != BusDevice::kNotPresent) return err::kAlreadyExists;
  DeviceRecord device;
  // Only a replug with the same hardware id keeps the old record's other fields; a different id
  // starts from a default record under the same serial.
  if (existing && existing->hardwareId == hardwareId) device = *existing;  // plugged in again
  device.serial = serial;
  device.hardwareId = hardwareId;
  device.instanceId = hardwareId + kInstancePrefix + std::to_string(serial);
  device.state = BusDevice::kInstalling;
  device.firstPlugIn = first;
  // The device becomes present only when Settle runs InstallDueDevices at or after this time.
  device.installAtMs = MachineClockMs() + state.installDelayMs;
  if (existing) {
    *existing = device;
  } else {
    state.devices.push_back(device);
  }
  return err::kSuccess;
}

uint32_t Unplug(const std::string& directory, DeviceState& state, const uint8_t* input, size_t length) {
  // The record must be exactly 16 bytes: its own size, the serial and 8 zero bytes.
  if (length != 16 || Le32(input) != 16 || !AllZero(input + 8, 8)) return err::kInvalidParameter;
  uint32_t serial = Le32(input + 4);
  if (serial == 0) {  // every device
    // Serials are collected first because RemoveDevice erases never-installed records from
    // state.devices, which would break a loop over that vector.
    std::vector<uint32_t> plugged;
    for (const auto& device : state.devices)
      if (device.state != BusDevice::kNotPresent) plugged.push_back(device.serial);
    for (uint32_t each : plugged) RemoveDevice(directory, state, each);
    // Serial 0 succeeds even when nothing is plugged in.
    return err::kSuccess;
  }
  DeviceRecord* device = state.Find(serial);
  if (!device || device->state == BusDevice::kNotPresent) return err::kNoSuchDevice;
  RemoveDevice(directory, state, serial);
  return err::kSuccess;
}

uint32_t MonitorRequest(DeviceState& state, bool add, const uint8_t* input, size_t length) {
  // The record must be 20 bytes: its own size, the id, a parameter and 8 zero bytes.
  if (length != 20 || Le32(input) != 20 || !AllZero(input + 12, 8)) return err::kInvalidParameter;
  uint32_t id = Le32(input + 4);
  uint32_t param = Le32(input + 8);
  auto it = std::find_if(state.monitors.begin(), state.monitors.end(), [&](const Monitor& m) { return m.id == id; });
  if (add) {
    if (it != state.monitors.end()) return err::kAlreadyExists;
    state.monitors.push_back({id, param});
    return err::kSuccess;
  }
  // A removal must carry a zero parameter.
  if (param != 0) return err::kInvalidParameter;
  if (it == state.monitors.end()) return err::kNoSuchDevice;
  state.monitors.erase(it);
  return err::kSuccess;
}

std::string InterfacePath(Driver driver, int instance) {
  char path[96];
  // For example, bus instance 0 gives \\?\ROOT#SYSTEM#0000# followed by the lowercased bus
  // interface class.
  std::snprintf(path, sizeof path, driver == Driver::kBus ? "\\\\?\\ROOT#SYSTEM#%04d#%s" : "\\\\?\\ROOT#DISPLAY#%04d#%s",
                instance, Lower(driver == Driver::kBus ? kBusInterfaceClass : kMonitorInterfaceClass).c_str());
  return path;
}

std::vector<std::string> DriverInterfaces(const DeviceState& state, Driver driver) {
  std::vector<std::string> paths;
  int index = static_cast<int>(driver);
  // drivers records whether each driver is installed and interfaces counts its interfaces; both
  // are indexed by the Driver value.
  if (!state.drivers[index]) return paths;
  for (int i = 0; i < state.interfaces[index]; ++i) paths.push_back(InterfacePath(driver, i));
  return paths;
}

std::string DataPath(const std::string& directory, uint32_t serial, const char* what) {
  // For serial 12 and ".speaker", this is the data directory followed by /12.speaker.
  return DeviceStateFile(directory).DataDirectory() + "/" + std::to_string(serial) + what;
}

// A byte queue in a file with its read position in another: what was taken stays in the file.
std::vector<uint8_t> TakeQueued(const std::string& path, size_t room) {
  // This is the same lock file AppendQueued takes, so a take never sees half an append.
  FileLock hold(path + ".lock", FileLock::kExclusive);
  std::string cursorText = StateFile::ReadWhole(path + ".read");
  // With no read-position file yet, the queue is read from its start.
  off_t cursor = cursorText.empty() ? 0 : static_cast<off_t>(std::stoull(cursorText));
  std::vector<uint8_t> taken;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A queue that was never written yields nothing and leaves the read position as it was.
  if (fd < 0) return taken;
  uint8_t chunk[65536];
  // Reads at most room bytes, in chunks of up to 64 KiB, and stops early at end of file.
  while (taken.size() < room) {
    size_t want = std::min(sizeof chunk, room - taken.size());
    ssize_t got = ::pread(fd, chunk, want, cursor + static_cast<off_t>(taken.size()));
    if (got <= 0) break;
    taken.insert(taken.end(), chunk, chunk + got);
  }
  ::close(fd);
  // The position moves past exactly the bytes returned; an empty take does not rewrite it.
  if (!taken.empty()) StateFile::ReplaceWhole(path + ".read", std::to_string(cursor + static_cast<off_t>(taken.size())));
  return taken;
}

// Audio moves in whole blocks of the device's format.
bool WholeBlocks(const std::vector<uint8_t>& format, size_t length) {
  uint32_t block = DeviceStack::BlockBytes(format);
  // A format too short to hold a block size accepts any length. For 16-bit stereo the block is 4
  // bytes, so a length of 10 is refused.
  return block == 0 || length % block == 0;
}

}  // namespace

void AppendQueued(const std::string& path, const uint8_t* data, size_t length) {
  FileLock hold(path + ".lock", FileLock::kExclusive);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  size_t done = 0;
  while (done < length) {
    ssize_t put = ::write(fd, data + done, length - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  ::close(fd);
}

std::vector<uint8_t> TakeQueuedBytes(const std::string& path, size_t room) { return TakeQueued(path, room); }

// These compare against the canonical spellings that ParseHardwareIds stores.
bool DeviceRecord::IsCamera() const { return hardwareId == kCamera; }
bool DeviceRecord::IsMicrophone() const { return hardwareId == kMicrophone; }
bool DeviceRecord::IsSpeaker() const { return hardwareId == kSpeaker; }

DeviceStack::DeviceStack(const std::string& machineDirectory) : directory_(machineDirectory) {}

DeviceStack DeviceStack::Current() { return DeviceStack(MachineDirectory::Current()); }

void DeviceStack::Settle() const {
  uint64_t nextDue = 0;
  // Each Update callback in this file returns true only when it changed the state. This one
  // returns whether any device was installed and records the earliest install time still to come.
  DeviceStateFile(directory_).Update([&](DeviceState& state) { return InstallDueDevices(directory_, state, &nextDue); });
  // A value of 0 means no device is still waiting, so nothing is scheduled.
  if (nextDue) ScheduleInstallation(directory_, nextDue);
}

std::vector<std::string> DeviceStack::InterfacePaths(const std::string& interfaceClass) const {
  // Settling first lets installations whose time has passed show up, even if the background
  // installer has not run yet.
  Settle();
  DeviceState state = DeviceStateFile(directory_).Read();
  if (TextCodec::EqualsIgnoreCase(interfaceClass, kBusInterfaceClass)) return DriverInterfaces(state, Driver::kBus);
  if (TextCodec::EqualsIgnoreCase(interfaceClass, kMonitorInterfaceClass))
    return DriverInterfaces(state, Driver::kMonitor);
  std::vector<std::string> paths;
  // Capture interfaces exist only for present cameras and only while the camera driver is
  // installed; installing cameras are left out.
  if (TextCodec::EqualsIgnoreCase(interfaceClass, kCaptureInterfaceClass) && state.drivers[static_cast<int>(Driver::kCamera)]) {
    for (const auto& device : state.devices)
      if (device.IsCamera() && device.state == BusDevice::kPresent) paths.push_back(CameraInterfacePath(device.serial));
  }
  // Any other interface class yields no paths.
  return paths;
}

bool DeviceStack::ResolveInterface(const std::string& path, Driver* driver) const {
  // Only bus and monitor interfaces resolve here; camera paths from CameraInterfacePath never
  // match.
  DeviceState state = DeviceStateFile(directory_).Read();
  for (Driver each : {Driver::kBus, Driver::kMonitor}) {
    for (const std::string& candidate : DriverInterfaces(state, each)) {
      if (TextCodec::EqualsIgnoreCase(candidate, path)) {
        *driver = each;
        return true;
      }
    }
  }
  return false;
}

bool DeviceStack::DriverInstalled(Driver driver) const {
  return DeviceStateFile(directory_).Read().drivers[static_cast<int>(driver)];
}

uint32_t DeviceStack::IoControl(Driver driver, uint32_t code, const uint8_t* input, size_t inputLength,
                                size_t outputLength, const std::string& interfacePath) const {
  Settle();
  // Codes that the driver does not handle keep this result.
  uint32_t result = err::kInvalidFunction;
  bool scheduled = false;
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    // A driver that is not installed refuses every code and leaves the state untouched.
    if (!state.drivers[static_cast<int>(driver)]) {
      result = err::kDeviceNotConnected;
      return false;
    }
    if (driver == Driver::kBus) {
      if (code == kBusPlugIn || code == kBusFirstPlugIn) {
        result = PlugIn(state, code == kBusFirstPlugIn, input, inputLength);
        // Only a successful plug-in needs to wake the installer.
        scheduled = result == err::kSuccess;
      } else if (code == kBusUnplug) {
        result = Unplug(directory_, state, input, inputLength);
      }
    } else if (driver == Driver::kMonitor && (code == kMonitorAdd || code == kMonitorRemove)) {
      result = MonitorRequest(state, code == kMonitorAdd, input, inputLength);
    }
    // Failed requests change nothing, so the state is kept only on success.
    return result == err::kSuccess;
  });
  // The due time is computed again after the update. When the installer is given two times for one
  // directory, it keeps the earlier.
  if (scheduled) ScheduleInstallation(directory_, MachineClockMs() + DeviceStateFile(directory_).Read().installDelayMs);
  DriverRequest request;
  request.kind = DriverRequest::kIoControl;
  request.code = code;
  // A null input logs empty data, whatever inputLength says.
  if (input) request.data.assign(input, input + inputLength);
  request.outputLength = static_cast<uint32_t>(outputLength);
  request.result = result;
  request.interfacePath = interfacePath;
  // Every request is logged with its result, failures included.
  Log(driver, request);
  return result;
}

std::optional<DeviceRecord> DeviceStack::Device(uint32_t serial) const {
  Settle();
  DeviceState state = DeviceStateFile(directory_).Read();
  // Returns a copy, so changes to it do not reach the state file.
  if (DeviceRecord* device = state.Find(serial)) return *device;
  return std::nullopt;
}

bool DeviceStack::DevicePresent(uint32_t serial) const {
  auto device = Device(serial);
  // A device that is still installing does not count as present.
  return device && device->state == BusDevice::kPresent;
}

void DeviceStack::Log(Driver driver, const DriverRequest& request) const { AppendRequest(directory_, driver, request); }

void DeviceStack::LogLookup(DeviceLookup::Kind kind, const std::string& what, uint32_t result) const {
  DeviceLookup lookup;
  lookup.kind = kind;
  lookup.what = what;
  lookup.result = result;
  AppendLookup(directory_, lookup);
}

uint32_t DeviceStack::RegisterEventHandles(uint32_t serial, const uint64_t handles[3], uint32_t pid,
                                           const std::string& channel) const {
  uint32_t result = err::kDeviceNotConnected;
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    DeviceRecord* device = state.Find(serial);
    // Handles are stored only for a present device; RemoveDevice clears them again on unplug.
    if (!device || device->state != BusDevice::kPresent) return false;
    device->handlePid = pid;
    device->handleChannel = channel;
    for (int i = 0; i < 3; ++i) device->handles[i] = handles[i];
    result = err::kSuccess;
    return true;
  });
  return result;
}

uint32_t DeviceStack::CameraImageFormat(uint32_t serial, std::vector<uint8_t>* format) const {
  auto device = Device(serial);
  if (!device || device->state != BusDevice::kPresent) return err::kDeviceNotConnected;
  // The format was taken from the registry's first data range at installation; empty means none
  // was usable at that time.
  if (device->imageFormat.empty()) return err::kNotReady;
  *format = device->imageFormat;
  return err::kSuccess;
}

uint32_t DeviceStack::AudioFormat(uint32_t serial, std::vector<uint8_t>* format) const {
  auto device = Device(serial);
  if (!device || device->state != BusDevice::kPresent) return err::kDeviceNotConnected;
  *format = device->audioFormat;
  return err::kSuccess;
}

uint32_t DeviceStack::PushMicrophoneAudio(uint32_t serial, const uint8_t* data, size_t length) const {
  auto device = Device(serial);
  if (!device || device->state != BusDevice::kPresent) return err::kDeviceNotConnected;
  // Only whole audio blocks may be queued.
  if (!WholeBlocks(device->audioFormat, length)) return err::kInvalidParameter;
  AppendQueued(DataPath(directory_, serial, ".microphone"), data, length);
  return err::kSuccess;
}

uint32_t DeviceStack::PullSpeakerAudio(uint32_t serial, uint8_t* buffer, size_t room, size_t* taken) const {
  *taken = 0;
  auto device = Device(serial);
  if (!device || device->state != BusDevice::kPresent) return err::kDeviceNotConnected;
  // room, not the amount taken, must be a whole number of blocks, and buffer must hold room bytes.
  if (!WholeBlocks(device->audioFormat, room)) return err::kInvalidParameter;
  // Fewer bytes than room, or none, come back when the queue runs short.
  std::vector<uint8_t> audio = TakeQueued(DataPath(directory_, serial, ".speaker"), room);
  std::copy(audio.begin(), audio.end(), buffer);
  *taken = audio.size();
  return err::kSuccess;
}

std::vector<VideoInputDevice> DeviceStack::VideoInputDevices() const {
  Settle();
  DeviceState state = DeviceStateFile(directory_).Read();
  // Stored video devices come first, then present cameras in order of serial.
  std::vector<VideoInputDevice> devices = state.videoDevices;
  if (!state.drivers[static_cast<int>(Driver::kCamera)]) return devices;
  std::vector<DeviceRecord> cameras;
  for (const auto& device : state.devices)
    if (device.IsCamera() && device.state == BusDevice::kPresent) cameras.push_back(device);
  std::sort(cameras.begin(), cameras.end(), [](const DeviceRecord& a, const DeviceRecord& b) { return a.serial < b.serial; });
  for (const auto& camera : cameras) {
    VideoInputDevice device;
    device.displayName = "@device:pnp:" + CameraInterfacePath(camera.serial);
    device.propertySet = true;
    device.serial = camera.serial;
    devices.push_back(device);
  }
  return devices;
}

std::vector<AudioEndpoint> DeviceStack::AudioEndpoints() const {
  Settle();
  return DeviceStateFile(directory_).Read().endpoints;
}

uint32_t DeviceStack::SetEndpointDescription(const std::string& id, const std::string& description) const {
  uint32_t result = err::kNotFound;
  DeviceStateFile(directory_).Update([&](DeviceState& state) {
    AudioEndpoint* endpoint = state.FindEndpoint(id);
    // An unknown id changes nothing and leaves kNotFound.
    if (!endpoint) return false;
    endpoint->description = description;
    result = err::kSuccess;
    return true;
  });
  return result;
}

std::string DeviceStack::CameraFriendlyName(uint32_t serial) const {
  // This is the same Device Parameters key that InstallCamera writes DefaultFriendlyName into.
  std::string parameters = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + std::string(kCaptureInterfaceClass) +
                           "\\" + CameraInterfaceKey(serial) + "\\#" + kCameraFilterMarker + "\\Device Parameters";
  Registry registry(directory_);
  // FriendlyName wins over DefaultFriendlyName; with neither, the name is empty.
  if (auto name = registry.GetString(parameters, "FriendlyName")) return *name;
  return registry.GetString(parameters, "DefaultFriendlyName").value_or("");
}

uint32_t DeviceStack::ImageBytes(const std::vector<uint8_t>& header) {
  // The header is a 40-byte BITMAPINFOHEADER: width at offset 4, height at 8, bit count at 14 and
  // image size at 20.
  if (header.size() < 40) return 0;
  // A nonzero stored image size is used as it is.
  if (uint32_t size = Le32(header.data() + 20)) return size;
  int64_t width = static_cast<int32_t>(Le32(header.data() + 4));
  int64_t height = static_cast<int32_t>(Le32(header.data() + 8));
  uint32_t bits = static_cast<uint32_t>(header[14]) | static_cast<uint32_t>(header[15]) << 8;
  if (width <= 0 || height == 0 || bits == 0) return 0;
  // Rows are padded to 32 bits. Width 640 at 24 bits gives (15360 + 31) / 32 * 4 = 1920 bytes.
  uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  // A negative height counts by its magnitude: 640 by -480 at 24 bits is 1920 * 480 = 921600
  // bytes.
  uint64_t bytes = rowBytes * static_cast<uint64_t>(height < 0 ? -height : height);
  // A size that does not fit in 32 bits is reported as 0, the same as an unusable header.
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

uint32_t DeviceStack::BlockBytes(const std::vector<uint8_t>& format) {
  if (format.size() < 14) return 0;
  // This is the block-align field at offset 12, where StoredAudioFormat stores channels * 2; two
  // channels give 4.
  return static_cast<uint32_t>(format[12]) | static_cast<uint32_t>(format[13]) << 8;
}

std::string DeviceStack::CameraInterfacePath(uint32_t serial) {
  // It uses the same serial and instance part as the instanceId that PlugIn builds, lowercased,
  // with '#' in place of the backslashes.
  return "\\\\?\\vbus#vcam#1&2a3b4c5d&0&" + std::to_string(serial) + "#" + std::string(kCaptureInterfaceClass) + "\\" +
         kCameraFilterMarker;
}

std::string DeviceStack::CameraInterfaceKey(uint32_t serial) {
  return "##?#VBUS#VCAM#1&2a3b4c5d&0&" + std::to_string(serial) + "#" + kCaptureInterfaceClass;
}

std::string DeviceStack::AudioFilterId(uint32_t serial, bool speaker) {
  return std::string("{2}.\\\\?\\vbus#") + (speaker ? "vspeaker" : "vaudio") + "#1&2a3b4c5d&0&" +
         std::to_string(serial) + "#" + kAudioCategory + "\\wave";
}

std::string DeviceStack::AudioEndpointId(uint32_t serial, bool speaker) {
  char id[80];
  // The third field is 0 for a speaker and 1 for a microphone, matching InstallAudio's flow.
  // Serial 7 ends the id in 000000000007.
  std::snprintf(id, sizeof id, "{0.0.%d.00000000}.{7a3c6d00-b2f1-4e5a-9d8c-%012u}", speaker ? 0 : 1, serial);
  return id;
}

}  // namespace machine
