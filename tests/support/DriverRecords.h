#pragma once
// The driver requests of the device library, built byte for byte as the drivers receive
// them, and a client that sends them through the Windows API (interface lookup, CreateFileW,
// DeviceIoControl), for tests of the drivers and of what the library sent.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Size 8, the serial, the hardware id in UTF-16LE with its terminator and one more zero.
std::vector<uint8_t> BusPlugInRecord(uint32_t serial, const std::string& hardwareId);
// Size 16, the serial (0 for every device), 8 zero bytes.
std::vector<uint8_t> BusUnplugRecord(uint32_t serial);
// The serial of a bus plug-in or unplug record (bytes 4 to 7); 0 for a record too short.
uint32_t BusRecordSerial(const std::vector<uint8_t>& record);
// Size 20, the id, param, 8 zero bytes.
std::vector<uint8_t> MonitorRecord(uint32_t id, uint32_t param);

// A 296-byte video format record as the service builds it, with the bytes before its bitmap
// header (at 256) numbered 0, 1, 2 ... and a 40-byte bitmap header for width x height 32-bit
// pixels whose image size is width x height x 4.
std::vector<uint8_t> VideoFormatRecord(int32_t width, int32_t height);
// Puts that bitmap header into bytes 256 to 296 of a record.
void PutBitmapHeader(std::vector<uint8_t>& record, int32_t width, int32_t height);

// The three event handles a driver is given: each as a 64-bit little-endian value, 24 bytes.
std::vector<uint8_t> EventHandleRecord(const HANDLE events[3]);

// The first present interface of the class as the Configuration Manager lists it; "" for none.
std::wstring FirstInterface(const GUID& interfaceClass);
// Opens the interface (GENERIC_READ), sends the record with the code and closes; 0 or the error.
DWORD SendRecord(const std::wstring& interfacePath, DWORD code, const std::vector<uint8_t>& record);
// To the first bus interface.
DWORD SendToBus(DWORD code, const std::vector<uint8_t>& record);
DWORD SendToMonitorDriver(DWORD code, const std::vector<uint8_t>& record);

extern const GUID kBusInterfaceGuid;      // {67658761-AFCF-424A-8B6B-F218737AEA20}
extern const GUID kMonitorInterfaceGuid;  // {0C468970-D4F9-4BF7-8C68-1FE0758543CC}

}  // namespace test_support
