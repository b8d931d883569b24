/*
 * Sends the virtual bus and monitor drivers their requests as buffered I/O controls whose records
 * DriverRecords builds. Each request opens the device by path, sends one record without an output
 * buffer, and closes it again, so calls share no handle. The per-index helpers find the bus
 * through its interface class. They then derive each kind's serial from base, index and the kind's
 * offset before sending.
 */
#include "BusRequests.h"

#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "DeviceInterface.h"
#include "DriverRecords.h"

const char kAdapterHardwareId[] = "ost\\VMonitor";

namespace {

const DWORD kPlugInCode = CTL_CODE(0x2A, 0, METHOD_BUFFERED, FILE_READ_ACCESS);
const DWORD kFirstPlugInCode = CTL_CODE(0x2A, 4, METHOD_BUFFERED, FILE_READ_ACCESS);
const DWORD kUnplugCode = CTL_CODE(0x2A, 1, METHOD_BUFFERED, FILE_READ_ACCESS);
const DWORD kAddMonitorCode = CTL_CODE(0x23, 0, METHOD_BUFFERED, FILE_READ_ACCESS);
const DWORD kRemoveMonitorCode = CTL_CODE(0x23, 1, METHOD_BUFFERED, FILE_READ_ACCESS);

// The bus driver's serial for every device at once.
const uint32_t kEveryDeviceSerial = 0;

const char kCameraHardwareId[] = "VBUS\\VCAM";
const char kMicrophoneHardwareId[] = "VBUS\\VAUDIO";
const char kSpeakerHardwareId[] = "VBUS\\VSPEAKER";

// Opens the driver, sends one request without an output buffer, closes it again.
bool SendRequest(const wchar_t* path, DWORD code, std::vector<uint8_t> record) {
  HANDLE device = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  // Only whether the driver accepted the request matters; the returned byte count is ignored.
  BOOL sent = DeviceIoControl(device, code, record.data(), static_cast<DWORD>(record.size()), nullptr, 0,
                              &returned, nullptr);
  CloseHandle(device);
  return sent != FALSE;
}

bool FindBus(wchar_t* path) { return FindDeviceInterface(kBusInterfaceClass, path, kInterfacePathChars); }

}  // namespace

bool SendBusRequest(const wchar_t* path, bool plugIn, int serial, const std::string& hardwareId, bool first) {
  // Negative serials pass through as their 32-bit pattern, so -1 becomes 0xFFFFFFFF; only a result
  // of 0 is refused.
  uint32_t number = static_cast<uint32_t>(serial);
  if (number == kEveryDeviceSerial) return false;
  // An unplug record carries only the serial, so the hardware id goes unused.
  if (!plugIn) return SendRequest(path, kUnplugCode, DriverRecords::BusUnplugRequest(number));
  return SendRequest(path, first ? kFirstPlugInCode : kPlugInCode, DriverRecords::BusPlugInRequest(number, hardwareId));
}

bool SendUnplugAll(const wchar_t* path) {
  return SendRequest(path, kUnplugCode, DriverRecords::BusUnplugRequest(kEveryDeviceSerial));
}

bool SendMonitorRequest(const wchar_t* path, bool add, int id, int param) {
  uint32_t monitor = static_cast<uint32_t>(id);
  if (add) return SendRequest(path, kAddMonitorCode, DriverRecords::MonitorRequest(monitor, static_cast<uint32_t>(param)));
  // Removing a monitor sends 0 in place of the parameter.
  return SendRequest(path, kRemoveMonitorCode, DriverRecords::MonitorRequest(monitor, 0));
}

int BusSerial(int baseSerial, int index, int offset) {
  // Unsigned addition wraps at 2^32 instead of overflowing: base 100, index 2 and the microphone
  // offset 16 give 118, while base -16, index 0 and offset 16 give 0, which SendBusRequest then
  // refuses.
  const uint32_t sum = static_cast<uint32_t>(baseSerial) + static_cast<uint32_t>(index) + static_cast<uint32_t>(offset);
  return static_cast<int>(sum);
}

bool PlugInDevices(int baseSerial, int index, int mask, bool first) {
  wchar_t path[kInterfacePathChars];
  if (!FindBus(path)) return false;
  // A refusal stops here, so kinds plugged in before it stay plugged in.
  if ((mask & kCameraMask) && !SendBusRequest(path, true, BusSerial(baseSerial, index), kCameraHardwareId, first))
    return false;
  if ((mask & kMicrophoneMask) &&
      !SendBusRequest(path, true, BusSerial(baseSerial, index, kMicrophoneSerialOffset), kMicrophoneHardwareId, false))
    return false;
  if ((mask & kSpeakerMask) &&
      !SendBusRequest(path, true, BusSerial(baseSerial, index, kSpeakerSerialOffset), kSpeakerHardwareId, false))
    return false;
  return true;
}

bool UnplugDevices(int baseSerial, int index, int mask) {
  wchar_t path[kInterfacePathChars];
  if (!FindBus(path)) return false;
  bool all = true;
  // The send comes before && all so that it still runs after an earlier failure.
  if (mask & kCameraMask) all = SendBusRequest(path, false, BusSerial(baseSerial, index), kCameraHardwareId, false) && all;
  if (mask & kMicrophoneMask)
    all = SendBusRequest(path, false, BusSerial(baseSerial, index, kMicrophoneSerialOffset), "", false) && all;
  if (mask & kSpeakerMask)
    all = SendBusRequest(path, false, BusSerial(baseSerial, index, kSpeakerSerialOffset), "", false) && all;
  return all;
}
