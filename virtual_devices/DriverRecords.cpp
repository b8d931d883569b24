#include "DriverRecords.h"

#include <ks.h>
#include <ksmedia.h>

#include "RecordBuilder.h"

namespace DriverRecords {
namespace {

const uint32_t kPlugInFixedSize = 8;
const uint32_t kUnplugSize = 16;
const uint32_t kMonitorSize = 20;
// The structure is 8-byte aligned, so its 44 bytes of fields round up to 48.
const size_t kAudioPropertySize = 48;

// A 32-bit process widens its values with sign extension; a 64-bit one has them whole.
int64_t Widened(const void* value) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(value)); }

}  // namespace

std::vector<uint8_t> BusPlugInRequest(uint32_t serial, const std::string& hardwareId) {
  RecordBuilder record;
  record.U32(kPlugInFixedSize).U32(serial).Utf16(hardwareId).U16(0).U16(0);
  return record.Bytes();
}

std::vector<uint8_t> BusUnplugRequest(uint32_t serial) {
  RecordBuilder record;
  record.U32(kUnplugSize).U32(serial).Zeros(8);
  return record.Bytes();
}

std::vector<uint8_t> MonitorRequest(uint32_t id, uint32_t param) {
  RecordBuilder record;
  record.U32(kMonitorSize).U32(id).U32(param).Zeros(8);
  return record.Bytes();
}

std::vector<uint8_t> EventHandleRecord(const HANDLE events[3]) {
  RecordBuilder record;
  for (int i = 0; i < 3; ++i) record.I64(Widened(events[i]));
  return record.Bytes();
}

std::vector<uint8_t> FramePushRecord(const void* data, uint32_t length, int64_t time) {
  RecordBuilder record;
  record.I64(Widened(data)).U32(length).U32(0).I64(time);
  return record.Bytes();
}

std::vector<uint8_t> AudioDevSpecificProperty(uint32_t nodeId, bool set) {
  RecordBuilder record;
  uint32_t flags = (set ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET) | KSPROPERTY_TYPE_TOPOLOGY;
  record.Guid(KSPROPSETID_Audio).U32(KSPROPERTY_AUDIO_DEV_SPECIFIC).U32(flags);
  record.U32(nodeId).U32(0);          // NodeId, Reserved
  record.U32(0).U32(0).U32(0);        // DevSpecificId, DeviceInfo, Length
  record.Zeros(kAudioPropertySize - record.Size());
  return record.Bytes();
}

}  // namespace DriverRecords
