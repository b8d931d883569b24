/*
 * Builds the byte records the tests send to the bus and monitor drivers, every integer written
 * little-endian by PutLe32. FirstInterface asks the Configuration Manager for the first present
 * interface of a class, and SendRecord opens it and delivers one record by DeviceIoControl.
 * SendToBus and SendToMonitorDriver join the two and report ERROR_FILE_NOT_FOUND when no interface
 * is present.
 */
#include "DriverRecords.h"

#include <cfgmgr32.h>

#include <algorithm>

namespace test_support {
namespace {

// Least significant byte first: 0x12345678 is pushed as 78 56 34 12.
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

const GUID kBusInterfaceGuid = {0x67658761, 0xAFCF, 0x424A, {0x8B, 0x6B, 0xF2, 0x18, 0x73, 0x7A, 0xEA, 0x20}};
const GUID kMonitorInterfaceGuid = {0x0C468970, 0xD4F9, 0x4BF7, {0x8C, 0x68, 0x1F, 0xE0, 0x75, 0x85, 0x43, 0xCC}};

// For serial 5 and id "AB" the record is 08 00 00 00, 05 00 00 00, 41 00 42 00, then four zero
// bytes: 16 bytes in all.
std::vector<uint8_t> BusPlugInRecord(uint32_t serial, const std::string& hardwareId) {
  std::vector<uint8_t> record;
  PutLe32(record, 8);
  PutLe32(record, serial);
  for (char c : hardwareId) {  // the hardware ids are ASCII
    record.push_back(static_cast<uint8_t>(c));
    record.push_back(0);
  }
  record.insert(record.end(), 4, 0);
  return record;
}

void PutBitmapHeader(std::vector<uint8_t>& record, int32_t width, int32_t height) {
  std::vector<uint8_t> header;
  PutLe32(header, 40);
  PutLe32(header, static_cast<uint32_t>(width));
  PutLe32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {1, 0, 32, 0});  // planes, bits per pixel
  PutLe32(header, 0);                          // BI_RGB
  // The product is taken in uint32_t; 640 x 480 gives 1228800.
  PutLe32(header, static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4);
  // The fields so far fill 24 bytes; zeros pad them to the 40 the header's first field states.
  header.resize(40, 0);
  // A shorter record grows so the header fits at 256, and a longer one is cut to 296.
  record.resize(296);
  std::copy(header.begin(), header.end(), record.begin() + 256);
}

std::vector<uint8_t> VideoFormatRecord(int32_t width, int32_t height) {
  std::vector<uint8_t> record(296);
  for (size_t i = 0; i < 256; ++i) record[i] = static_cast<uint8_t>(i);
  PutBitmapHeader(record, width, height);
  return record;
}

std::vector<uint8_t> BusUnplugRecord(uint32_t serial) {
  std::vector<uint8_t> record;
  PutLe32(record, 16);
  PutLe32(record, serial);
  record.insert(record.end(), 8, 0);
  return record;
}

uint32_t BusRecordSerial(const std::vector<uint8_t>& record) {
  if (record.size() < 8) return 0;
  // The top byte is widened before the shift by 24, since a value of 0x80 or more promoted to int
  // would overflow.
  return record[4] | record[5] << 8 | record[6] << 16 | static_cast<uint32_t>(record[7]) << 24;
}

std::vector<uint8_t> MonitorRecord(uint32_t id, uint32_t param) {
  std::vector<uint8_t> record;
  PutLe32(record, 20);
  PutLe32(record, id);
  PutLe32(record, param);
  record.insert(record.end(), 8, 0);
  return record;
}

std::vector<uint8_t> EventHandleRecord(const HANDLE events[3]) {
  std::vector<uint8_t> record;
  for (int i = 0; i < 3; ++i) {
    // Each handle is widened to 64 bits whatever the pointer size, so the record is 24 bytes.
    uint64_t value = reinterpret_cast<uintptr_t>(events[i]);
    for (int b = 0; b < 8; ++b) record.push_back(static_cast<uint8_t>(value >> (8 * b)));
  }
  return record;
}

std::wstring FirstInterface(const GUID& interfaceClass) {
  GUID guid = interfaceClass;
  ULONG size = 0;
  if (CM_Get_Device_Interface_List_SizeW(&size, &guid, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS ||
      size <= 1)
    return L"";
  std::vector<WCHAR> list(size);
  if (CM_Get_Device_Interface_ListW(&guid, nullptr, list.data(), size, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
      CR_SUCCESS)
    return L"";
  // The list holds null-terminated paths one after another; building the string from data() stops
  // at the first null and keeps only the first path.
  return list.data();
}

DWORD SendRecord(const std::wstring& interfacePath, DWORD code, const std::vector<uint8_t>& record) {
  HANDLE device = CreateFileW(interfacePath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD returned = 0;
  std::vector<uint8_t> input = record;
  BOOL ok = DeviceIoControl(device, code, input.data(), static_cast<DWORD>(input.size()), nullptr, 0, &returned, nullptr);
  // GetLastError is read before CloseHandle, which could overwrite it.
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(device);
  return error;
}

DWORD SendToBus(DWORD code, const std::vector<uint8_t>& record) {
  std::wstring path = FirstInterface(kBusInterfaceGuid);
  return path.empty() ? ERROR_FILE_NOT_FOUND : SendRecord(path, code, record);
}

DWORD SendToMonitorDriver(DWORD code, const std::vector<uint8_t>& record) {
  std::wstring path = FirstInterface(kMonitorInterfaceGuid);
  return path.empty() ? ERROR_FILE_NOT_FOUND : SendRecord(path, code, record);
}

}  // namespace test_support
