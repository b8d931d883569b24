#pragma once
// The device stack's state file: drivers, bus devices, monitors, the video-input devices and
// audio endpoints tests added, and the endpoints of virtual audio devices. One record a line.
#include <machine/DeviceStack.h>
#include <machine/StateFile.h>

#include <functional>
#include <string>
#include <vector>

namespace machine {

struct DeviceState {
  bool drivers[4] = {true, true, true, true};  // indexed by Driver
  int interfaces[4] = {1, 0, 0, 1};             // interface instances of the bus and monitor classes
  uint32_t installDelayMs = 1000;
  std::vector<DeviceRecord> devices;
  std::vector<Monitor> monitors;
  std::vector<VideoInputDevice> videoDevices;  // added by tests
  std::vector<AudioEndpoint> endpoints;        // virtual devices' (serial set) and tests'

  DeviceRecord* Find(uint32_t serial);
  AudioEndpoint* FindEndpoint(const std::string& id);

  std::string Text() const;
  static DeviceState Parse(const std::string& text);
};

class DeviceStateFile {
 public:
  explicit DeviceStateFile(const std::string& machineDirectory);

  DeviceState Read() const;
  // Reads, changes and writes under one lock; nothing is written when change returns false.
  void Update(const std::function<bool(DeviceState&)>& change) const;

  const std::string& Directory() const { return directory_; }
  // Where frames and audio of the devices live.
  std::string DataDirectory() const;

 private:
  std::string directory_;
  StateFile file_;
};

// Milliseconds since the epoch: the installation clock, shared by the machine's processes.
uint64_t MachineClockMs();

// Installs what is due in state (registry keys, endpoints, frame buffers); true when anything
// changed. The earliest installation still pending goes to *nextDueMs (0 for none).
bool InstallDueDevices(const std::string& machineDirectory, DeviceState& state, uint64_t* nextDueMs);
// Makes the device not present as Windows does on removal.
void RemoveDevice(const std::string& machineDirectory, DeviceState& state, uint32_t serial);
// Wakes this process's installer at dueMs to install what is due then.
void ScheduleInstallation(const std::string& machineDirectory, uint64_t dueMs);
// Drops this process's pending installation there and waits for one under way.
void CancelInstallations(const std::string& machineDirectory);

// A byte queue in a file (a microphone's captured audio, a speaker's rendered audio): appends
// go to its end, takes read on from where the last take stopped; taken bytes stay in the file.
void AppendQueued(const std::string& path, const uint8_t* data, size_t length);
std::vector<uint8_t> TakeQueuedBytes(const std::string& path, size_t room);

// The request log of the drivers, one line a request.
void AppendRequest(const std::string& machineDirectory, Driver driver, const DriverRequest& request);
std::vector<DriverRequest> ReadRequests(const std::string& machineDirectory, Driver driver);
void ClearRequests(const std::string& machineDirectory, Driver driver);
// The device lookups, in the same log.
void AppendLookup(const std::string& machineDirectory, const DeviceLookup& lookup);
std::vector<DeviceLookup> ReadLookups(const std::string& machineDirectory);

}  // namespace machine
