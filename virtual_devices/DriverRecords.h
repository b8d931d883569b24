#pragma once
// The records the library hands to the drivers, byte for byte: I/O control requests of the
// bus and monitor drivers, and the property data of the camera and audio drivers.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace DriverRecords {

// Size 8, the serial, then the hardware ID as a UTF-16LE multi-string (ID, zero, zero).
std::vector<uint8_t> BusPlugInRequest(uint32_t serial, const std::string& hardwareId);
// Size 16, the serial (0 for every device), eight reserved zero bytes.
std::vector<uint8_t> BusUnplugRequest(uint32_t serial);
// Size 20, id, param, eight reserved zero bytes.
std::vector<uint8_t> MonitorRequest(uint32_t id, uint32_t param);
// The three driver event handles as 64-bit values.
std::vector<uint8_t> EventHandleRecord(const HANDLE events[3]);
// Address and length of one frame in this process, and the caller's time stamp.
std::vector<uint8_t> FramePushRecord(const void* data, uint32_t length, int64_t time);
// A device-specific audio property of one topology node (KSNODEPROPERTY_AUDIO_DEV_SPECIFIC).
std::vector<uint8_t> AudioDevSpecificProperty(uint32_t nodeId, bool set);

}  // namespace DriverRecords
