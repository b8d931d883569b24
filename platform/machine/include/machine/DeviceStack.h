#pragma once
// The drivers' side of the device stack, as winapi calls it: the Configuration Manager's
// interfaces, the bus and monitor drivers' I/O control, the camera's and audio devices'
// property requests, and Windows' installation of plugged devices. Results are Windows
// error codes. The control API for tests is Devices.h.
#include <machine/Devices.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace machine {

// A bus device with what its driver keeps about it.
struct DeviceRecord : BusDevice {
  bool installedOnce = false;
  std::vector<uint8_t> imageFormat;  // camera: 40 bytes from its first data range, read at installation
  std::vector<uint8_t> audioFormat;  // microphone, speaker: the 18-byte format, read at installation
  // The event handles the device was given, valid in the process that gave them.
  uint32_t handlePid = 0;
  std::string handleChannel;
  uint64_t handles[3] = {0, 0, 0};

  bool IsCamera() const;
  bool IsMicrophone() const;
  bool IsSpeaker() const;
};

class DeviceStack {
 public:
  explicit DeviceStack(const std::string& machineDirectory);
  static DeviceStack Current();
  const std::string& Directory() const { return directory_; }

  // Installs every plugged device whose installation time has come.
  void Settle() const;

  // Present interface paths of an interface class ("{67658761-...}", any case).
  std::vector<std::string> InterfacePaths(const std::string& interfaceClass) const;
  // The driver behind a present interface path (matched without regard to case).
  bool ResolveInterface(const std::string& path, Driver* driver) const;
  bool DriverInstalled(Driver driver) const;

  // One I/O control request to the bus or monitor driver, METHOD_BUFFERED: the input record
  // and the room for output. Logged whatever the outcome.
  uint32_t IoControl(Driver driver, uint32_t code, const uint8_t* input, size_t inputLength,
                     size_t outputLength, const std::string& interfacePath = "") const;

  std::optional<DeviceRecord> Device(uint32_t serial) const;
  bool DevicePresent(uint32_t serial) const;
  // Logged with the machine clock when the request carries no time.
  void Log(Driver driver, const DriverRequest& request) const;
  void LogLookup(DeviceLookup::Kind kind, const std::string& what, uint32_t result) const;

  // Camera and audio requests. eventIndex handles are already known to be events of pid.
  uint32_t RegisterEventHandles(uint32_t serial, const uint64_t handles[3], uint32_t pid,
                                const std::string& channel) const;
  uint32_t CameraImageFormat(uint32_t serial, std::vector<uint8_t>* format) const;
  uint32_t AudioFormat(uint32_t serial, std::vector<uint8_t>* format) const;
  uint32_t PushMicrophoneAudio(uint32_t serial, const uint8_t* data, size_t length) const;
  uint32_t PullSpeakerAudio(uint32_t serial, uint8_t* buffer, size_t room, size_t* taken) const;

  // The listings DirectShow and Core Audio show.
  std::vector<VideoInputDevice> VideoInputDevices() const;
  std::vector<AudioEndpoint> AudioEndpoints() const;
  uint32_t SetEndpointDescription(const std::string& id, const std::string& description) const;

  // The camera's name: the FriendlyName written under its interface key, else DefaultFriendlyName.
  std::string CameraFriendlyName(uint32_t serial) const;

  // The bytes of one image of a 40-byte bitmap header: its image size, or for an image size
  // of 0 the rows (DWORD-aligned) times the height; 0 for a header that gives neither.
  static uint32_t ImageBytes(const std::vector<uint8_t>& bitmapHeader);
  // The bytes of one audio block of an 18-byte wave format (its block alignment).
  static uint32_t BlockBytes(const std::vector<uint8_t>& waveFormat);

  // Names the machine gives a virtual device.
  static std::string CameraInterfacePath(uint32_t serial);   // "\\?\vbus#vcam#...#{65e8773d-...}\{829255ef-...}"
  static std::string CameraInterfaceKey(uint32_t serial);    // its key under the capture class
  static std::string AudioFilterId(uint32_t serial, bool speaker);
  static std::string AudioEndpointId(uint32_t serial, bool speaker);

 private:
  std::string directory_;
};

// The camera's frame buffer, shared by the machine's processes: a writer maps it once per
// process and camera, and a frame is one copy into it.
class FrameBuffer {
 public:
  // The writer of this process for the camera; nullptr when the buffer cannot be mapped.
  static FrameBuffer* Writer(const std::string& machineDirectory, uint32_t serial);
  // Marks the camera present or gone (installation and removal).
  static void SetPresent(const std::string& machineDirectory, uint32_t serial, bool present);
  static bool Read(const std::string& machineDirectory, uint32_t serial, CameraFrame* frame);

  // Copies one frame in; ERROR_DEVICE_NOT_CONNECTED once the camera is gone.
  uint32_t Write(const void* data, uint32_t length, int64_t timestamp, const uint8_t record[24]);

  ~FrameBuffer();

 private:
  FrameBuffer(std::string path, int fd);
  bool Map(size_t capacity);

  std::string path_;
  int fd_;
  uint8_t* base_ = nullptr;
  size_t mapped_ = 0;
};

}  // namespace machine
