#pragma once
// The control API of the machine's device stack, for tests and tools: the four simulated
// drivers (virtual bus, camera, audio, monitor), the devices Windows installed for what was
// plugged into the bus, the DirectShow video-input devices and Core Audio endpoints of the
// machine, what each driver received, and the consumer's side of the virtual devices (the
// camera's frame buffer, the microphone's captured audio, the speaker's rendered audio, the
// stream start and stop a consumer causes). One state for all processes of the machine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace machine {

enum class Driver { kBus, kCamera, kAudio, kMonitor };

// Interface classes the bus and monitor drivers register.
constexpr const char* kBusInterfaceClass = "{67658761-AFCF-424A-8B6B-F218737AEA20}";
constexpr const char* kMonitorInterfaceClass = "{0C468970-D4F9-4BF7-8C68-1FE0758543CC}";
// The reference string of a camera's capture interface: DirectShow lists it as the camera's filter.
constexpr const char* kCameraFilterMarker = "{829255ef-ab1d-438f-a079-ed76d5ebe347}";
constexpr const char* kCaptureInterfaceClass = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

// I/O control codes the drivers accept.
constexpr uint32_t kBusPlugIn = 0x2A4000;
constexpr uint32_t kBusFirstPlugIn = 0x2A4010;
constexpr uint32_t kBusUnplug = 0x2A4004;
constexpr uint32_t kMonitorAdd = 0x234000;
constexpr uint32_t kMonitorRemove = 0x234004;

// A device plugged into the virtual bus.
struct BusDevice {
  enum State { kInstalling, kPresent, kNotPresent };
  uint32_t serial = 0;
  std::string hardwareId;  // "VBUS\VCAM", "VBUS\VAUDIO", "VBUS\VSPEAKER", "ost\VMonitor"
  std::string instanceId;  // "VBUS\VCAM\1&2a3b4c5d&0&101"
  State state = kInstalling;
  bool firstPlugIn = false;    // plugged in with the first-plug-in code
  uint64_t installAtMs = 0;    // machine clock (ms since the epoch) when Windows installs it
};

// One request as a driver received it, in order.
struct DriverRequest {
  enum Kind {
    kIoControl,      // code: the I/O control code; data: the input record
    kPropertySet,    // camera: code the property id; audio: code the node id
    kPropertyGet,    // as kPropertySet; data: the request's instance record (camera: none)
    kQuerySupported,  // camera: code the property id
    kClose            // audio: the caller released its control of the device
  };
  Kind kind = kIoControl;
  uint32_t serial = 0;  // the device it went to (0 for the bus and monitor drivers)
  uint32_t code = 0;
  std::vector<uint8_t> data;  // input bytes as received (for gets of audio, the KS request)
  uint32_t outputLength = 0;  // room the caller gave for output
  // Data of a property set (event handle records); audio and frames are kept apart and only
  // their length is noted here.
  std::vector<uint8_t> payload;
  uint32_t payloadLength = 0;
  uint32_t result = 0;  // the Windows error code the driver answered with
  std::string interfacePath;  // I/O control: the device interface the request was sent to
  uint64_t timeMs = 0;        // machine clock (ms since the epoch) when the driver received it
};

// One look a program took through Windows for a device, in order: the Configuration Manager's
// interface lists, DirectShow's video-input enumerations and filter binds, Core Audio's
// endpoint enumerations. Kept apart from the drivers' requests, so that retries show.
struct DeviceLookup {
  enum Kind {
    kInterfaceListSize,  // what: the interface class asked for
    kInterfaceList,      // what: the interface class
    kVideoInputs,        // an enumeration of the video-input category
    kBindFilter,         // what: the moniker's display name
    kAudioEndpoints,     // what: "render", "capture" or "all"
    kDeviceClassKey      // what: the path below DeviceClasses of a registry key opened there
  };
  Kind kind = kInterfaceListSize;
  std::string what;
  uint32_t result = 0;  // the CONFIGRET or HRESULT the caller got
  uint64_t timeMs = 0;  // machine clock (ms since the epoch)
};

// The camera's frame buffer as a consumer of the camera reads it.
struct CameraFrame {
  uint64_t frameCount = 0;        // frames pushed since the device was installed
  int64_t timestamp = 0;          // of the last frame, as pushed
  std::vector<uint8_t> record;    // the last 24-byte push record as received
  std::vector<uint8_t> data;      // the last frame's bytes
};

// A DirectShow video-input device of the machine (virtual cameras are listed by the camera
// driver; tests add others, such as a webcam without the camera filter marker).
struct VideoInputDevice {
  std::string displayName;   // the moniker's display name
  std::string friendlyName;
  bool bindable = true;      // BindToObject for IBaseFilter succeeds
  bool propertySet = false;  // the bound filter answers IKsPropertySet (another driver's set)
  uint32_t serial = 0;       // the bus serial for a virtual camera, 0 for devices tests added
  // Non-zero: a filter tests added knows the camera's property set and reports these
  // KSPROPERTY_SUPPORT_* bits for its frame property (it takes no request of the set).
  uint32_t frameSupport = 0;
};

// A Core Audio endpoint of the machine.
struct AudioEndpoint {
  std::string id;                // "{0.0.1.00000000}.{...}"
  int flow = 0;                  // 0 render (speaker), 1 capture (microphone)
  uint32_t state = 1;            // DEVICE_STATE_*: 1 active, 4 not present
  std::string description;       // PKEY_Device_DeviceDesc
  std::string topologyDeviceId;  // the kernel-streaming filter behind connector 0; "" for none
  bool propertyStore = true;     // OpenPropertyStore succeeds
  uint32_t serial = 0;           // the bus serial for a virtual device, 0 for others
};

struct Monitor {
  uint32_t id = 0;
  uint32_t param = 0;
};

class Devices {
 public:
  explicit Devices(const std::string& machineDirectory);
  // The devices of the machine of this process.
  static Devices Current();

  // Drivers. A default machine has all four installed. An installed bus or monitor driver
  // has one device interface of its class; more instances make further interfaces.
  bool DriverInstalled(Driver driver) const;
  void InstallDriver(Driver driver) const;
  void RemoveDriver(Driver driver) const;
  void SetInterfaceCount(Driver driver, int count) const;
  // The present interface paths of the driver's class, as the Configuration Manager lists them.
  std::vector<std::string> InterfacePaths(Driver driver) const;

  // How long Windows takes to install a plugged device (default 1000 ms).
  void SetInstallDelay(uint32_t milliseconds) const;
  uint32_t InstallDelay() const;
  // Waits until no plugged device is still being installed; false after the time-out.
  bool WaitUntilInstalled(uint32_t timeoutMs) const;
  // Stops this process's installer from installing on this machine, waiting for an
  // installation under way: for a machine about to be removed. Reading the devices still
  // installs what is due.
  void CancelInstallations() const;

  // Devices plugged into the bus (also those unplugged again, which stay not present).
  std::vector<BusDevice> BusDevices() const;
  std::optional<BusDevice> BusDeviceBySerial(uint32_t serial) const;
  bool Present(uint32_t serial) const;
  // Monitors the monitor driver added and has not removed.
  std::vector<Monitor> Monitors() const;

  // What a driver received, in order, and forgetting it.
  std::vector<DriverRequest> Requests(Driver driver) const;
  void ClearRequests(Driver driver) const;
  // The device lookups of every program of the machine, in order.
  std::vector<DeviceLookup> Lookups() const;

  // The consumer's side. ReadCameraFrame is false when no frame was pushed to the camera.
  bool ReadCameraFrame(uint32_t serial, CameraFrame* frame) const;
  // Audio pushed into a microphone since the last read (read once).
  std::vector<uint8_t> ReadMicrophoneAudio(uint32_t serial) const;
  // Everything ever pushed into the microphone (not consumed by ReadMicrophoneAudio).
  std::vector<uint8_t> MicrophoneAudioReceived(uint32_t serial) const;
  // Audio a consumer renders to a speaker; the driver hands it out to node 7 gets in order.
  void RenderToSpeaker(uint32_t serial, const std::vector<uint8_t>& audio) const;
  // The driver signals event 0, 1 or 2 of the handles the device was given (camera: property
  // 2; microphone or speaker: node 10, then node 11 replaced it). False when the device holds
  // no handles or their process is gone. The process holding the handles sees the event set.
  bool SignalEvent(uint32_t serial, int eventIndex) const;
  // A consumer starting a stream signals event 0, stopping it event 1.
  bool ReportStreamStart(uint32_t serial) const { return SignalEvent(serial, 0); }
  bool ReportStreamStop(uint32_t serial) const { return SignalEvent(serial, 1); }

  // DirectShow's video-input category: the present virtual cameras and the devices tests added.
  std::vector<VideoInputDevice> VideoInputDevices() const;
  void AddVideoInputDevice(const VideoInputDevice& device) const;
  void RemoveVideoInputDevice(const std::string& displayName) const;

  // Core Audio's endpoints: those of the virtual microphones and speakers (also not present
  // ones) and those tests added.
  std::vector<AudioEndpoint> AudioEndpoints() const;
  std::optional<AudioEndpoint> AudioEndpointBySerial(uint32_t serial, int flow) const;
  void AddAudioEndpoint(const AudioEndpoint& endpoint) const;
  void RemoveAudioEndpoint(const std::string& id) const;

 private:
  std::string directory_;
};

}  // namespace machine
