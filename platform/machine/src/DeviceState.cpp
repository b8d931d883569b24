#include "DeviceState.h"

#include <machine/FileLock.h>

#include <machine/TextCodec.h>

#include "FieldText.h"
#include "StateRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

namespace machine {
namespace {

const char* const kDriverNames[4] = {"bus", "camera", "audio", "monitor"};

void PutText(StateRecord& record, const char* key, const std::string& text) { record.fields[key] = EscapeField(text); }
std::string Text(const StateRecord& record, const char* key) {
  auto it = record.fields.find(key);
  return it == record.fields.end() ? std::string() : UnescapeField(it->second);
}
void PutBytes(StateRecord& record, const char* key, const std::vector<uint8_t>& bytes) {
  record.fields[key] = HexField(bytes);
}
std::vector<uint8_t> Bytes(const StateRecord& record, const char* key) {
  std::vector<uint8_t> bytes;
  auto it = record.fields.find(key);
  if (it != record.fields.end()) UnhexField(it->second, &bytes);
  return bytes;
}
uint64_t Unsigned(const StateRecord& record, const char* key, uint64_t fallback = 0) {
  auto it = record.fields.find(key);
  if (it == record.fields.end()) return fallback;
  try {
    return std::stoull(it->second);
  } catch (...) {
    return fallback;
  }
}
void PutUnsigned(StateRecord& record, const char* key, uint64_t value) { record.fields[key] = std::to_string(value); }

StateRecord DeviceLine(const DeviceRecord& d) {
  StateRecord r{"device", {}};
  PutUnsigned(r, "serial", d.serial);
  PutText(r, "hardwareId", d.hardwareId);
  PutText(r, "instanceId", d.instanceId);
  PutUnsigned(r, "state", d.state);
  PutUnsigned(r, "first", d.firstPlugIn);
  PutUnsigned(r, "installAt", d.installAtMs);
  PutUnsigned(r, "installedOnce", d.installedOnce);
  PutBytes(r, "imageFormat", d.imageFormat);
  PutBytes(r, "audioFormat", d.audioFormat);
  PutUnsigned(r, "pid", d.handlePid);
  PutText(r, "channel", d.handleChannel);
  PutUnsigned(r, "h0", d.handles[0]);
  PutUnsigned(r, "h1", d.handles[1]);
  PutUnsigned(r, "h2", d.handles[2]);
  return r;
}

DeviceRecord ParseDevice(const StateRecord& r) {
  DeviceRecord d;
  d.serial = static_cast<uint32_t>(Unsigned(r, "serial"));
  d.hardwareId = Text(r, "hardwareId");
  d.instanceId = Text(r, "instanceId");
  d.state = static_cast<BusDevice::State>(Unsigned(r, "state"));
  d.firstPlugIn = Unsigned(r, "first") != 0;
  d.installAtMs = Unsigned(r, "installAt");
  d.installedOnce = Unsigned(r, "installedOnce") != 0;
  d.imageFormat = Bytes(r, "imageFormat");
  d.audioFormat = Bytes(r, "audioFormat");
  d.handlePid = static_cast<uint32_t>(Unsigned(r, "pid"));
  d.handleChannel = Text(r, "channel");
  d.handles[0] = Unsigned(r, "h0");
  d.handles[1] = Unsigned(r, "h1");
  d.handles[2] = Unsigned(r, "h2");
  return d;
}

StateRecord EndpointLine(const AudioEndpoint& e) {
  StateRecord r{"endpoint", {}};
  PutText(r, "id", e.id);
  PutUnsigned(r, "flow", static_cast<uint64_t>(e.flow));
  PutUnsigned(r, "state", e.state);
  PutText(r, "description", e.description);
  PutText(r, "topology", e.topologyDeviceId);
  PutUnsigned(r, "store", e.propertyStore);
  PutUnsigned(r, "serial", e.serial);
  return r;
}

AudioEndpoint ParseEndpoint(const StateRecord& r) {
  AudioEndpoint e;
  e.id = Text(r, "id");
  e.flow = static_cast<int>(Unsigned(r, "flow"));
  e.state = static_cast<uint32_t>(Unsigned(r, "state", 1));
  e.description = Text(r, "description");
  e.topologyDeviceId = Text(r, "topology");
  e.propertyStore = Unsigned(r, "store", 1) != 0;
  e.serial = static_cast<uint32_t>(Unsigned(r, "serial"));
  return e;
}

StateRecord VideoLine(const VideoInputDevice& v) {
  StateRecord r{"video", {}};
  PutText(r, "displayName", v.displayName);
  PutText(r, "friendlyName", v.friendlyName);
  PutUnsigned(r, "bindable", v.bindable);
  PutUnsigned(r, "propertySet", v.propertySet);
  PutUnsigned(r, "frameSupport", v.frameSupport);
  return r;
}

VideoInputDevice ParseVideo(const StateRecord& r) {
  VideoInputDevice v;
  v.displayName = Text(r, "displayName");
  v.friendlyName = Text(r, "friendlyName");
  v.bindable = Unsigned(r, "bindable", 1) != 0;
  v.propertySet = Unsigned(r, "propertySet") != 0;
  v.frameSupport = static_cast<uint32_t>(Unsigned(r, "frameSupport"));
  return v;
}

std::string RequestsPath(const std::string& directory) { return directory + "/device-requests"; }

}  // namespace

DeviceRecord* DeviceState::Find(uint32_t serial) {
  for (auto& device : devices)
    if (device.serial == serial) return &device;
  return nullptr;
}

AudioEndpoint* DeviceState::FindEndpoint(const std::string& id) {
  for (auto& endpoint : endpoints)
    if (TextCodec::EqualsIgnoreCase(endpoint.id, id)) return &endpoint;
  return nullptr;
}

std::string DeviceState::Text() const {
  std::ostringstream out;
  StateRecord drivers{"drivers", {}};
  for (int i = 0; i < 4; ++i) {
    PutUnsigned(drivers, kDriverNames[i], this->drivers[i]);
    PutUnsigned(drivers, (std::string(kDriverNames[i]) + "Interfaces").c_str(), static_cast<uint64_t>(interfaces[i]));
  }
  PutUnsigned(drivers, "installDelay", installDelayMs);
  out << drivers.Text() << '\n';
  for (const auto& device : devices) out << DeviceLine(device).Text() << '\n';
  for (const auto& monitor : monitors) {
    StateRecord r{"monitor", {}};
    PutUnsigned(r, "id", monitor.id);
    PutUnsigned(r, "param", monitor.param);
    out << r.Text() << '\n';
  }
  for (const auto& video : videoDevices) out << VideoLine(video).Text() << '\n';
  for (const auto& endpoint : endpoints) out << EndpointLine(endpoint).Text() << '\n';
  return out.str();
}

DeviceState DeviceState::Parse(const std::string& text) {
  DeviceState state;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    StateRecord r = StateRecord::Parse(line);
    if (r.kind == "drivers") {
      for (int i = 0; i < 4; ++i) {
        state.drivers[i] = Unsigned(r, kDriverNames[i], 1) != 0;
        state.interfaces[i] = static_cast<int>(
            Unsigned(r, (std::string(kDriverNames[i]) + "Interfaces").c_str(), static_cast<uint64_t>(state.interfaces[i])));
      }
      state.installDelayMs = static_cast<uint32_t>(Unsigned(r, "installDelay", state.installDelayMs));
    } else if (r.kind == "device") {
      state.devices.push_back(ParseDevice(r));
    } else if (r.kind == "monitor") {
      state.monitors.push_back({static_cast<uint32_t>(Unsigned(r, "id")), static_cast<uint32_t>(Unsigned(r, "param"))});
    } else if (r.kind == "video") {
      state.videoDevices.push_back(ParseVideo(r));
    } else if (r.kind == "endpoint") {
      state.endpoints.push_back(ParseEndpoint(r));
    }
  }
  return state;
}

DeviceStateFile::DeviceStateFile(const std::string& machineDirectory)
    : directory_(machineDirectory), file_(machineDirectory + "/devices") {}

DeviceState DeviceStateFile::Read() const { return DeviceState::Parse(file_.Read()); }

void DeviceStateFile::Update(const std::function<bool(DeviceState&)>& change) const {
  file_.Update([&](std::string& text) {
    DeviceState state = DeviceState::Parse(text);
    if (!change(state)) return false;
    text = state.Text();
    return true;
  });
}

std::string DeviceStateFile::DataDirectory() const {
  std::string path = directory_ + "/device-data";
  ::mkdir(path.c_str(), 0777);
  return path;
}

uint64_t MachineClockMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

namespace {

// Appended under the log's lock, so that a long stream of requests costs no rewrite.
void AppendLine(const std::string& directory, const StateRecord& r) {
  std::string path = RequestsPath(directory);
  FileLock hold(path + ".lock", FileLock::kExclusive);
  std::string line = r.Text() + "\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  size_t done = 0;
  while (done < line.size()) {
    ssize_t put = ::write(fd, line.data() + done, line.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  ::close(fd);
}

}  // namespace

void AppendRequest(const std::string& directory, Driver driver, const DriverRequest& request) {
  StateRecord r{"request", {}};
  PutUnsigned(r, "driver", static_cast<uint64_t>(driver));
  PutUnsigned(r, "kind", request.kind);
  PutUnsigned(r, "serial", request.serial);
  PutUnsigned(r, "code", request.code);
  PutBytes(r, "data", request.data);
  PutUnsigned(r, "out", request.outputLength);
  PutBytes(r, "payload", request.payload);
  PutUnsigned(r, "payloadLength", request.payloadLength);
  PutUnsigned(r, "result", request.result);
  PutText(r, "interface", request.interfacePath);
  PutUnsigned(r, "time", request.timeMs ? request.timeMs : MachineClockMs());
  AppendLine(directory, r);
}

void AppendLookup(const std::string& directory, const DeviceLookup& lookup) {
  StateRecord r{"lookup", {}};
  PutUnsigned(r, "kind", lookup.kind);
  PutText(r, "what", lookup.what);
  PutUnsigned(r, "result", lookup.result);
  PutUnsigned(r, "time", lookup.timeMs ? lookup.timeMs : MachineClockMs());
  AppendLine(directory, r);
}

// The records of the drivers' log: a log of appended lines, not a store, read as a plain file
// under its lock. The device lookups share it with the drivers' requests.
std::vector<StateRecord> ReadRequestLog(const std::string& directory) {
  const std::string path = RequestsPath(directory);
  FileLock hold(path + ".lock", FileLock::kShared);
  std::istringstream in(StateFile::ReadWhole(path));
  std::vector<StateRecord> records;
  std::string line;
  while (std::getline(in, line)) records.push_back(StateRecord::Parse(line));
  return records;
}

std::vector<DeviceLookup> ReadLookups(const std::string& directory) {
  std::vector<DeviceLookup> lookups;
  for (const StateRecord& r : ReadRequestLog(directory)) {
    if (r.kind != "lookup") continue;
    DeviceLookup lookup;
    lookup.kind = static_cast<DeviceLookup::Kind>(Unsigned(r, "kind"));
    lookup.what = Text(r, "what");
    lookup.result = static_cast<uint32_t>(Unsigned(r, "result"));
    lookup.timeMs = Unsigned(r, "time");
    lookups.push_back(std::move(lookup));
  }
  return lookups;
}

std::vector<DriverRequest> ReadRequests(const std::string& directory, Driver driver) {
  std::vector<DriverRequest> requests;
  for (const StateRecord& r : ReadRequestLog(directory)) {
    if (r.kind != "request" || Unsigned(r, "driver") != static_cast<uint64_t>(driver)) continue;
    DriverRequest request;
    request.kind = static_cast<DriverRequest::Kind>(Unsigned(r, "kind"));
    request.serial = static_cast<uint32_t>(Unsigned(r, "serial"));
    request.code = static_cast<uint32_t>(Unsigned(r, "code"));
    request.data = Bytes(r, "data");
    request.outputLength = static_cast<uint32_t>(Unsigned(r, "out"));
    request.payload = Bytes(r, "payload");
    request.payloadLength = static_cast<uint32_t>(Unsigned(r, "payloadLength"));
    request.result = static_cast<uint32_t>(Unsigned(r, "result"));
    request.interfacePath = Text(r, "interface");
    request.timeMs = Unsigned(r, "time");
    requests.push_back(std::move(request));
  }
  return requests;
}

void ClearRequests(const std::string& directory, Driver driver) {
  const std::string path = RequestsPath(directory);
  FileLock hold(path + ".lock", FileLock::kExclusive);
  std::istringstream in(StateFile::ReadWhole(path));
  std::string kept, line;
  while (std::getline(in, line)) {
    StateRecord r = StateRecord::Parse(line);
    if (r.kind == "request" && Unsigned(r, "driver") == static_cast<uint64_t>(driver)) continue;
    kept += line + "\n";
  }
  StateFile::ReplaceWhole(path, kept);
}

}  // namespace machine
