/*
 * Turns the device stack's state into text records, one per line, and back, and keeps the drivers'
 * request log beside it. DeviceState::Text writes a drivers record, then devices, monitors, video
 * devices and endpoints, and Parse rebuilds the struct, throwing StoreDamage on unknown kinds or
 * duplicate serials. DeviceStateFile pairs Parse and Text inside StateFile::Update, so each change
 * is a read, edit and rewrite under one lock. The request log is different: AppendLine adds lines
 * under an exclusive FileLock, readers take a shared one, and ClearRequests rewrites the whole log
 * under the exclusive lock.
 */
#include "DeviceState.h"

#include <machine/FileLock.h>

#include <machine/TextCodec.h>

#include "FieldText.h"
#include "StateRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>

namespace machine {
namespace {

// Index i here names drivers[i] and interfaces[i] in DeviceState, so the order of these names
// fixes the record keys for each driver.
const char* const kDriverNames[4] = {"bus", "camera", "audio", "monitor"};

void PutText(StateRecord& record, const char* key, const std::string& text) { record.SetNarrow(key, text); }
std::string Text(const StateRecord& record, const char* key) { return record.Narrow(key); }
void PutBytes(StateRecord& record, const char* key, const std::vector<uint8_t>& bytes) { record.SetBytes(key, bytes); }
std::vector<uint8_t> Bytes(const StateRecord& record, const char* key) { return record.Bytes(key); }
// A key that is absent gives fallback, which is 0 unless the caller passes another value.
uint64_t Unsigned(const StateRecord& record, const char* key, uint64_t fallback = 0) {
  return record.Get<uint64_t>(key, fallback);
}
void PutUnsigned(StateRecord& record, const char* key, uint64_t value) { record.SetUnsigned(key, value); }

// Members of a device record kept as they are; its state and handles are written apart.
const std::vector<RecordField<DeviceRecord>>& DeviceFields() {
  // The table is built once, on the first call, and shared by DeviceLine and ParseDevice, so both
  // sides of the format stay in step.
  static const std::vector<RecordField<DeviceRecord>> fields = {
      {"serial", static_cast<uint32_t DeviceRecord::*>(&DeviceRecord::serial)},
      {"hardwareId", static_cast<std::string DeviceRecord::*>(&DeviceRecord::hardwareId)},
      {"instanceId", static_cast<std::string DeviceRecord::*>(&DeviceRecord::instanceId)},
      {"first", static_cast<bool DeviceRecord::*>(&DeviceRecord::firstPlugIn)},
      {"installAt", static_cast<uint64_t DeviceRecord::*>(&DeviceRecord::installAtMs)},
      {"installedOnce", &DeviceRecord::installedOnce},
      {"imageFormat", &DeviceRecord::imageFormat},
      {"audioFormat", &DeviceRecord::audioFormat},
      {"pid", &DeviceRecord::handlePid},
      {"channel", &DeviceRecord::handleChannel},
  };
  return fields;
}

// The three event handles are stored under separate keys because the handles array has no
// RecordField of its own.
const char* const kHandleKeys[3] = {"h0", "h1", "h2"};

// Builds one "device" line from the table fields, then adds the state as a number and the three
// handles h0 to h2.
StateRecord DeviceLine(const DeviceRecord& d) {
  StateRecord r = ToRecord("device", d, DeviceFields());
  PutUnsigned(r, "state", d.state);
  for (int i = 0; i < 3; ++i) PutUnsigned(r, kHandleKeys[i], d.handles[i]);
  return r;
}

DeviceRecord ParseDevice(const StateRecord& r) {
  // The extra list names the keys this function reads by hand below, beside the ones DeviceFields
  // covers.
  DeviceRecord d = FromRecord(r, DeviceFields(), {"state", kHandleKeys[0], kHandleKeys[1], kHandleKeys[2]});
  const auto state = r.Get<uint32_t>("state", 0);
  // The state is range-checked before the cast, so a stored value one above kNotPresent throws
  // StoreDamage instead of becoming an enum value with no name.
  if (state > BusDevice::kNotPresent) throw StoreDamage("a device state of no known kind: " + std::to_string(state));
  d.state = static_cast<BusDevice::State>(state);
  // A missing handle key reads as 0.
  for (int i = 0; i < 3; ++i) d.handles[i] = Unsigned(r, kHandleKeys[i]);
  return d;
}

const std::vector<RecordField<AudioEndpoint>>& EndpointFields() {
  static const std::vector<RecordField<AudioEndpoint>> fields = {
      {"id", &AudioEndpoint::id},
      {"flow", &AudioEndpoint::flow},
      {"state", &AudioEndpoint::state},
      {"description", &AudioEndpoint::description},
      {"topology", &AudioEndpoint::topologyDeviceId},
      {"store", &AudioEndpoint::propertyStore},
      {"serial", &AudioEndpoint::serial},
  };
  return fields;
}

// A video device's serial is not kept: the bus sets it for the cameras it lists.
const std::vector<RecordField<VideoInputDevice>>& VideoFields() {
  static const std::vector<RecordField<VideoInputDevice>> fields = {
      {"displayName", &VideoInputDevice::displayName},
      {"friendlyName", &VideoInputDevice::friendlyName},
      {"bindable", &VideoInputDevice::bindable},
      {"propertySet", &VideoInputDevice::propertySet},
      {"frameSupport", &VideoInputDevice::frameSupport},
  };
  return fields;
}

std::string RequestsPath(const std::string& directory) { return directory + "/device-requests"; }

}  // namespace

// Linear search that returns the first match. The pointer points into devices and is invalid after
// any push_back or erase on that vector.
DeviceRecord* DeviceState::Find(uint32_t serial) {
  for (auto& device : devices)
    if (device.serial == serial) return &device;
  return nullptr;
}

// Ids match regardless of letter case, so "ABC" finds an endpoint stored as "abc".
AudioEndpoint* DeviceState::FindEndpoint(const std::string& id) {
  for (auto& endpoint : endpoints)
    if (TextCodec::EqualsIgnoreCase(endpoint.id, id)) return &endpoint;
  return nullptr;
}

// The drivers record always comes first, even when every value is the default, so reading the text
// back restores the settings exactly.
std::string DeviceState::Text() const {
  std::ostringstream out;
  StateRecord drivers{"drivers", {}};
  for (int i = 0; i < 4; ++i) {
    // Each bool is written as 0 or 1. For the camera this gives the keys "camera" and
    // "cameraInterfaces".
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
  for (const auto& video : videoDevices) out << ToRecord("video", video, VideoFields()).Text() << '\n';
  for (const auto& endpoint : endpoints) out << ToRecord("endpoint", endpoint, EndpointFields()).Text() << '\n';
  return out.str();
}

// Records may come in any order. When there is no drivers record, the struct's defaults stay in
// place.
DeviceState DeviceState::Parse(const std::string& text) {
  DeviceState state;
  std::set<uint32_t> serials;
  ForEachRecord(text, [&](const StateRecord& r) {
    if (r.kind == "drivers") {
      std::vector<std::string> keys = {"installDelay"};
      // The allowed keys are installDelay plus a name key and a name+"Interfaces" key for each of
      // the four drivers, nine in all, which matches what Text writes.
      for (const char* name : kDriverNames) keys.insert(keys.end(), {name, std::string(name) + "Interfaces"});
      r.OnlyKeys(keys);
      for (int i = 0; i < 4; ++i) {
        // A missing driver key defaults to 1, so it counts as installed, and any nonzero value
        // counts as true.
        state.drivers[i] = r.Get<uint8_t>(kDriverNames[i], 1) != 0;
        // A missing count keeps the member's default, for example 1 for the bus and 0 for the
        // camera.
        state.interfaces[i] = r.Get<int>(std::string(kDriverNames[i]) + "Interfaces", state.interfaces[i]);
      }
      state.installDelayMs = r.Get<uint32_t>("installDelay", state.installDelayMs);
    } else if (r.kind == "device") {
      state.devices.push_back(ParseDevice(r));
      // The set gathers every serial seen so far, so a second device with the same serial makes
      // the whole parse throw.
      if (!serials.insert(state.devices.back().serial).second)
        throw StoreDamage("device " + std::to_string(state.devices.back().serial) + " given twice");
    } else if (r.kind == "monitor") {
      r.OnlyKeys({"id", "param"});
      // A monitor without id or param gets 0 for that member.
      state.monitors.push_back({r.Get<uint32_t>("id", 0), r.Get<uint32_t>("param", 0)});
    } else if (r.kind == "video") {
      state.videoDevices.push_back(FromRecord(r, VideoFields()));
    } else if (r.kind == "endpoint") {
      state.endpoints.push_back(FromRecord(r, EndpointFields()));
    } else {
      // Any unrecognised record kind makes the whole text fail to parse, not just that line.
      throw StoreDamage("a record of no known kind: " + r.kind);
    }
  });
  return state;
}

// The third argument parses the text and throws away the result. Its only effect is Parse's
// exception on text that is not a valid device state.
DeviceStateFile::DeviceStateFile(const std::string& machineDirectory)
    : directory_(machineDirectory),
      file_(machineDirectory + "/devices", StateFile::kDurable,
            [](const std::string& text) { DeviceState::Parse(text); }) {}

DeviceState DeviceStateFile::Read() const { return DeviceState::Parse(file_.Read()); }

// Text is parsed and rewritten inside file_'s update. If change returns false, the text stays
// unchanged, and an exception from Parse or change leaves the update unfinished.
void DeviceStateFile::Update(const std::function<bool(DeviceState&)>& change) const {
  file_.Update([&](std::string& text) {
    DeviceState state = DeviceState::Parse(text);
    if (!change(state)) return false;
    text = state.Text();
    return true;
  });
}

// The mkdir result is ignored, so a directory that already exists is fine. The mode still goes
// through the process umask.
std::string DeviceStateFile::DataDirectory() const {
  std::string path = directory_ + "/device-data";
  ::mkdir(path.c_str(), 0777);
  return path;
}

// Wall-clock time, not steady_clock, so values recorded by different processes can be compared
// with each other.
uint64_t MachineClockMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

namespace {

// Appended under the log's lock, so that a long stream of requests costs no rewrite.
void AppendLine(const std::string& directory, const StateRecord& r) {
  // Taking the exclusive lock before opening the file keeps appends from landing while
  // ClearRequests is reading and replacing the log.
  std::string path = RequestsPath(directory);
  FileLock hold(path + ".lock", FileLock::kExclusive);
  std::string line = r.Text() + "\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  // If the file cannot be opened, the record is dropped without any report.
  if (fd < 0) return;
  size_t done = 0;
  // Loops because write may take fewer bytes than asked. If a write fails, it stops and can leave
  // a partial line, which ReadRequestLog drops when that line is last.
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
  // A timeMs of 0 means "stamp with the current machine time".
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
  // The shared lock lets readers run together but keeps out appenders and ClearRequests.
  FileLock hold(path + ".lock", FileLock::kShared);
  std::string text = StateFile::ReadWhole(path);
  // A last line that a killed writer cut is not a record.
  text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  std::istringstream in(text);
  std::vector<StateRecord> records;
  std::string line;
  StateRecord record;
  while (std::getline(in, line))
    if (StateRecord::TryParse(line, &record)) records.push_back(record);
  return records;
}

std::vector<DeviceLookup> ReadLookups(const std::string& directory) {
  std::vector<DeviceLookup> lookups;
  // Request lines are skipped, so lookups and requests can share one log.
  for (const StateRecord& r : ReadRequestLog(directory)) {
    if (r.kind != "lookup") continue;
    DeviceLookup lookup;
    try {
      lookup.kind = static_cast<DeviceLookup::Kind>(Unsigned(r, "kind"));
      lookup.what = Text(r, "what");
      lookup.result = static_cast<uint32_t>(Unsigned(r, "result"));
      lookup.timeMs = Unsigned(r, "time");
    } catch (const StoreDamage&) {
      continue;  // the log holds what its writers gave; a bad line is not a lookup
    }
    lookups.push_back(std::move(lookup));
  }
  return lookups;
}

std::vector<DriverRequest> ReadRequests(const std::string& directory, Driver driver) {
  std::vector<DriverRequest> requests;
  for (const StateRecord& r : ReadRequestLog(directory)) {
    // The driver is compared as stored text against the decimal form of the enum value, so no
    // number is parsed here.
    if (r.kind != "request" || r.Raw("driver") != std::to_string(static_cast<int>(driver))) continue;
    DriverRequest request;
    try {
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
    } catch (const StoreDamage&) {
      continue;  // as for lookups
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

// Removes only the parsable request lines of this driver. Lookups, other drivers' requests and
// unparsable lines are kept, each ending with a newline.
void ClearRequests(const std::string& directory, Driver driver) {
  const std::string path = RequestsPath(directory);
  FileLock hold(path + ".lock", FileLock::kExclusive);
  std::istringstream in(StateFile::ReadWhole(path));
  std::string kept, line;
  while (std::getline(in, line)) {
    StateRecord r;
    if (StateRecord::TryParse(line, &r) && r.kind == "request" &&
        r.Raw("driver") == std::to_string(static_cast<int>(driver)))
      continue;
    kept += line + "\n";
  }
  // Replacing happens under the same exclusive lock as the read, so no append can fall between
  // them and be lost.
  StateFile::ReplaceWhole(path, kept);
}

}  // namespace machine
