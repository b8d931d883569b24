// Device interfaces opened with CreateFileW and the bus and monitor drivers' I/O control:
// the records they accept, the errors for everything else, what they kept, and Windows'
// installation of what was plugged in.
#include <windows.h>

#include <machine/Devices.h>
#include <machine/Registry.h>

#include <gtest/gtest.h>

#include <string>

#include "DriverRecords.h"
#include "TempMachine.h"

namespace {

using machine::BusDevice;
using machine::Driver;
using test_support::BusPlugInRecord;
using test_support::BusUnplugRecord;
using test_support::MonitorRecord;
using test_support::SendToBus;
using test_support::SendToMonitorDriver;

// CTL_CODE packs type << 16, access << 14, function << 2 and method. For plug-in that is 0x2A <<
// 16 | 1 << 14 | 0 = 0x2A4000. Function 4 adds 0x10, and function 1 adds 0x4.
constexpr DWORD kPlugIn = CTL_CODE(0x2A, 0, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr DWORD kFirstPlugIn = CTL_CODE(0x2A, 4, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr DWORD kUnplug = CTL_CODE(0x2A, 1, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr DWORD kMonitorAdd = CTL_CODE(0x23, 0, METHOD_BUFFERED, FILE_READ_ACCESS);
constexpr DWORD kMonitorRemove = CTL_CODE(0x23, 1, METHOD_BUFFERED, FILE_READ_ACCESS);

// Where Windows puts a plugged camera's name once it is installed.
std::string CameraParametersKey(uint32_t serial) {
  // Only the serial varies. The fixed text between the braces repeats the device's instance id,
  // VBUS\VCAM\1&2a3b4c5d&0&<serial>, with '#' in place of each backslash.
  return "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\"
         "##?#VBUS#VCAM#1&2a3b4c5d&0&" + std::to_string(serial) + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\"
         "#{829255ef-ab1d-438f-a079-ed76d5ebe347}\\Device Parameters";
}

class DeviceIoControlTest : public test_support::MachineTest {
 protected:
  // Every test starts with a 30 ms install delay (Sleep takes the same unit below). Tests that
  // must observe a device before installation raise it.
  void SetUp() override { devices_.SetInstallDelay(30); }
  // devices_ is taken from machine_ when the fixture is constructed, so it is ready before SetUp
  // uses it.
  machine::Devices devices_ = machine_->Devices();
};

// Pins each code to its literal value, so a changed CTL_CODE argument is caught.
TEST_F(DeviceIoControlTest, CodesAreTheDriversCodes) {
  EXPECT_EQ(kPlugIn, 0x2A4000u);
  EXPECT_EQ(kFirstPlugIn, 0x2A4010u);
  EXPECT_EQ(kUnplug, 0x2A4004u);
  EXPECT_EQ(kMonitorAdd, 0x234000u);
  EXPECT_EQ(kMonitorRemove, 0x234004u);
}

TEST_F(DeviceIoControlTest, PlugInIsKeptByteForByteAndInstalledAfterTheDelay) {
  std::vector<uint8_t> record = BusPlugInRecord(101, "VBUS\\VCAM");
  // The sizes fit 8 fixed bytes followed by the id as UTF-16 with two terminators: 9 characters
  // give 9 × 2 + 4 = 22.
  ASSERT_EQ(record.size(), 8u + 22u);
  // A 1000 ms delay keeps the device in kInstalling long enough for the checks before
  // WaitUntilInstalled.
  devices_.SetInstallDelay(1000);
  ASSERT_EQ(SendToBus(kPlugIn, record), 0u);
  // The bus driver logs each request with its code, input bytes, output length and result.
  auto requests = devices_.Requests(Driver::kBus);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, machine::DriverRequest::kIoControl);
  EXPECT_EQ(requests[0].code, kPlugIn);
  EXPECT_EQ(requests[0].data, record);
  EXPECT_EQ(requests[0].outputLength, 0u);
  EXPECT_EQ(requests[0].result, 0u);

  auto device = devices_.BusDeviceBySerial(101);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->state, BusDevice::kInstalling);
  EXPECT_EQ(device->hardwareId, "VBUS\\VCAM");
  EXPECT_EQ(device->instanceId, "VBUS\\VCAM\\1&2a3b4c5d&0&101");
  // A device is not Present while installing; it becomes Present only once installation finishes.
  EXPECT_FALSE(devices_.Present(101));
  ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  EXPECT_TRUE(devices_.Present(101));
}

// Code 4 takes the identical record; only the device's firstPlugIn flag differs.
TEST_F(DeviceIoControlTest, FirstPlugInTakesTheSameRecord) {
  std::vector<uint8_t> record = BusPlugInRecord(101, "VBUS\\VCAM");
  ASSERT_EQ(SendToBus(kFirstPlugIn, record), 0u);
  auto device = devices_.BusDeviceBySerial(101);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->firstPlugIn);
  EXPECT_EQ(devices_.Requests(Driver::kBus).at(0).data, record);
}

// n follows the same rule as the first record: "VBUS\\VAUDIO" has 11 characters, so 11 × 2 + 4 =
// 26. Each case uses a new serial because plugged serials must be unique.
TEST_F(DeviceIoControlTest, EveryHardwareIdOfTheBus) {
  struct Case {
    const char* id;
    size_t n;
  } cases[] = {{"VBUS\\VCAM", 22}, {"VBUS\\VAUDIO", 26}, {"VBUS\\VSPEAKER", 30}, {"ost\\VMonitor", 28}};
  uint32_t serial = 101;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<uint8_t> record = BusPlugInRecord(serial, c.id);
    EXPECT_EQ(record.size(), 8 + c.n);
    EXPECT_EQ(SendToBus(kPlugIn, record), 0u);
    EXPECT_EQ(devices_.BusDeviceBySerial(serial)->hardwareId, c.id);
    ++serial;
  }
}

// Each case spoils a valid record in one way, and each must fail with ERROR_INVALID_PARAMETER.
TEST_F(DeviceIoControlTest, MalformedRecordsAreRefusedAndNothingIsPlugged) {
  std::vector<uint8_t> good = BusPlugInRecord(101, "VBUS\\VCAM");
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> r = good;
    r[at] = value;
    return r;
  };
  // Dropping 2 bytes leaves one terminator. Appending two zero bytes reads as a second, empty
  // hardware id.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 2);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  longer.push_back(0);
  // Byte 0 is a size field, which must be 8 in a plug-in record and is refused as 8 in an unplug
  // record. An unplug record is 16 bytes, and its reserved bytes, byte 12 among them, must be
  // zero.
  struct Case {
    const char* what;
    DWORD code;
    std::vector<uint8_t> record;
  } cases[] = {
      {"fixed part only", kPlugIn, std::vector<uint8_t>(good.begin(), good.begin() + 8)},
      {"shorter than the fixed part", kPlugIn, std::vector<uint8_t>(good.begin(), good.begin() + 6)},
      {"size field not 8", kPlugIn, with(0, 9)},
      {"serial 0", kPlugIn, BusPlugInRecord(0, "VBUS\\VCAM")},
      {"one terminator only", kPlugIn, truncated},
      {"two hardware ids", kPlugIn, longer},
      {"unknown hardware id", kPlugIn, BusPlugInRecord(101, "VBUS\\VKBD")},
      {"unplug of 15 bytes", kUnplug, std::vector<uint8_t>(15, 0)},
      {"unplug with size 8", kUnplug, [] { auto r = BusUnplugRecord(101); r[0] = 8; return r; }()},
      {"unplug with reserved bytes", kUnplug, [] { auto r = BusUnplugRecord(101); r[12] = 1; return r; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SendToBus(c.code, c.record), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // No refused record plugged anything, yet the driver logged every request.
  EXPECT_TRUE(devices_.BusDevices().empty());
  // The driver saw every one of them.
  EXPECT_EQ(devices_.Requests(Driver::kBus).size(), sizeof cases / sizeof cases[0]);
}

// Unknown codes, and each driver's codes sent to the other driver, give ERROR_INVALID_FUNCTION,
// which is distinct from a bad record.
TEST_F(DeviceIoControlTest, UnknownCodesAreInvalidFunctions) {
  EXPECT_EQ(SendToBus(CTL_CODE(0x2A, 2, METHOD_BUFFERED, FILE_READ_ACCESS), BusUnplugRecord(101)),
            static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(SendToBus(kMonitorAdd, MonitorRecord(1, 2)), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(SendToMonitorDriver(kPlugIn, BusPlugInRecord(101, "VBUS\\VCAM")), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

// A second plug-in of serial 101 is refused, and unplugging a serial never plugged gives
// ERROR_NO_SUCH_DEVICE. Serial 0 unplugs every device, marking each kNotPresent while BusDevices
// still lists it. After that, 101 cannot be unplugged again.
TEST_F(DeviceIoControlTest, PluggedSerialsAreUniqueAndUnplugAllTakesSerialZero) {
  ASSERT_EQ(SendToBus(kPlugIn, BusPlugInRecord(101, "VBUS\\VCAM")), 0u);
  EXPECT_EQ(SendToBus(kPlugIn, BusPlugInRecord(101, "VBUS\\VCAM")), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(SendToBus(kPlugIn, BusPlugInRecord(117, "VBUS\\VAUDIO")), 0u);
  EXPECT_EQ(SendToBus(kUnplug, BusUnplugRecord(133)), static_cast<DWORD>(ERROR_NO_SUCH_DEVICE));
  // Waiting first means both devices are installed when serial 0 unplugs them.
  ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  EXPECT_EQ(SendToBus(kUnplug, BusUnplugRecord(0)), 0u);
  for (const BusDevice& device : devices_.BusDevices()) EXPECT_EQ(device.state, BusDevice::kNotPresent);
  EXPECT_EQ(SendToBus(kUnplug, BusUnplugRecord(101)), static_cast<DWORD>(ERROR_NO_SUCH_DEVICE));
  EXPECT_EQ(SendToBus(kUnplug, BusUnplugRecord(0)), 0u);  // nothing left is not an error
}

// Monitors are keyed by id. A second add of id 3 is refused, and the first param 77 stays.
TEST_F(DeviceIoControlTest, MonitorsAreAddedAndRemovedById) {
  EXPECT_EQ(SendToMonitorDriver(kMonitorAdd, MonitorRecord(3, 77)), 0u);
  EXPECT_EQ(SendToMonitorDriver(kMonitorAdd, MonitorRecord(3, 1)), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(devices_.Monitors().size(), 1u);
  EXPECT_EQ(devices_.Monitors()[0].id, 3u);
  EXPECT_EQ(devices_.Monitors()[0].param, 77u);
  EXPECT_EQ(SendToMonitorDriver(kMonitorRemove, MonitorRecord(3, 0)), 0u);
  EXPECT_TRUE(devices_.Monitors().empty());
  EXPECT_EQ(SendToMonitorDriver(kMonitorRemove, MonitorRecord(3, 0)), static_cast<DWORD>(ERROR_NO_SUCH_DEVICE));
  // All five requests are logged, refused ones included, each with its result.
  EXPECT_EQ(SendToMonitorDriver(kMonitorAdd, std::vector<uint8_t>(16, 0)), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  auto requests = devices_.Requests(Driver::kMonitor);
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].data, MonitorRecord(3, 77));
  EXPECT_EQ(requests[1].result, static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(requests[2].code, kMonitorRemove);
}

TEST_F(DeviceIoControlTest, OpeningAndCallingFollowTheHandleRules) {
  std::wstring bus = test_support::FirstInterface(test_support::kBusInterfaceGuid);
  ASSERT_FALSE(bus.empty());
  // A path for an interface that is not present fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CreateFileW(L"\\\\?\\ROOT#SYSTEM#0009#{67658761-afcf-424a-8b6b-f218737aea20}", GENERIC_READ, 0, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  std::vector<uint8_t> record = BusPlugInRecord(101, "VBUS\\VCAM");
  // returned starts at 7, so the later check proves the successful call wrote 0.
  DWORD returned = 7;
  // A handle without read access may not send a FILE_READ_ACCESS code.
  HANDLE writer = CreateFileW(bus.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The bus codes carry FILE_READ_ACCESS, which a GENERIC_WRITE handle lacks.
  EXPECT_FALSE(DeviceIoControl(writer, kPlugIn, record.data(), static_cast<DWORD>(record.size()), nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(writer);

  HANDLE device = CreateFileW(bus.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // Without an OVERLAPPED, a null bytes-returned pointer is refused.
  EXPECT_FALSE(DeviceIoControl(device, kPlugIn, record.data(), static_cast<DWORD>(record.size()), nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A null input buffer with a nonzero length gives ERROR_NOACCESS rather than
  // ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(DeviceIoControl(device, kPlugIn, nullptr, 30, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
  EXPECT_TRUE(DeviceIoControl(device, kPlugIn, record.data(), static_cast<DWORD>(record.size()), nullptr, 0, &returned, nullptr));
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(CloseHandle(device));
  // device was closed just above, so the same value is now an invalid handle.
  EXPECT_FALSE(DeviceIoControl(device, kPlugIn, record.data(), static_cast<DWORD>(record.size()), nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A driver removed meanwhile no longer answers on a handle opened before.
  device = CreateFileW(bus.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The driver is removed after the handle was opened. The unplug call uses the first 16 bytes of
  // the plug-in record, and the error reports a disconnected device rather than a bad record.
  devices_.RemoveDriver(Driver::kBus);
  EXPECT_FALSE(DeviceIoControl(device, kUnplug, record.data(), 16, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  CloseHandle(device);
}

TEST_F(DeviceIoControlTest, ThisProcessInstallsWhatItPluggedUntilItsInstallationsAreCancelled) {
  // registry reads the same machine directory the devices write to.
  machine::Registry registry(machine_.Directory());
  // Nothing reads the devices here: this process's installer installs the camera at its time.
  ASSERT_EQ(SendToBus(kPlugIn, BusPlugInRecord(101, "VBUS\\VCAM")), 0u);
  // Polls up to 500 × 10 ms = 5 s for the installed camera's key.
  for (int i = 0; i < 500 && !registry.KeyExists(CameraParametersKey(101)); ++i) Sleep(10);
  EXPECT_TRUE(registry.KeyExists(CameraParametersKey(101)));

  // Cancelled, as for a machine about to be removed: the next camera waits for a reader.
  // The cancel must come before the delay ends; a host too busy for that tries a longer one.
  uint32_t serial = 102;
  // Each try uses a new serial and a delay ten times longer: 30, 300, then 3000 ms. The cancel is
  // proven only when the key is absent right after it. Sleeping the delay plus 300 ms then shows
  // that the installation did not happen late. The ASSERT_LT gives up after the 3000 ms try.
  for (uint32_t delay = 30;; delay *= 10, ++serial) {
    devices_.SetInstallDelay(delay);
    ASSERT_EQ(SendToBus(kPlugIn, BusPlugInRecord(serial, "VBUS\\VCAM")), 0u);
    devices_.CancelInstallations();
    if (!registry.KeyExists(CameraParametersKey(serial))) {
      Sleep(delay + 300);
      break;
    }
    ASSERT_LT(delay, 3000u) << "installed before the cancel each time";
  }
  EXPECT_FALSE(registry.KeyExists(CameraParametersKey(serial)));
  // After the wait the key exists, so the cancelled installation was held back rather than
  // dropped.
  ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  EXPECT_TRUE(registry.KeyExists(CameraParametersKey(serial)));
}

TEST_F(DeviceIoControlTest, UnpluggedCameraKeepsItsKeysAndNameAndComesBackPresent) {
  const std::string key = CameraParametersKey(101);
  machine::Registry registry(machine_.Directory());
  // The key must be absent before installation, so the check right after plugging relies on this
  // delay.
  devices_.SetInstallDelay(1000);  // long enough that the check before it cannot be late
  ASSERT_EQ(SendToBus(kPlugIn, BusPlugInRecord(101, "VBUS\\VCAM")), 0u);
  EXPECT_FALSE(registry.KeyExists(key));
  ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  // Installation writes DefaultFriendlyName. FriendlyName is set by the test itself to see whether
  // an unplug keeps it.
  EXPECT_TRUE(registry.GetString(key, "DefaultFriendlyName").has_value());
  registry.SetString(key, "FriendlyName", "Front Camera");

  // Unplugging marks the device kNotPresent but keeps its registry key and values, and plugging
  // the same serial again reuses that key.
  ASSERT_EQ(SendToBus(kUnplug, BusUnplugRecord(101)), 0u);
  EXPECT_FALSE(devices_.Present(101));
  EXPECT_EQ(devices_.BusDeviceBySerial(101)->state, BusDevice::kNotPresent);
  EXPECT_EQ(registry.GetString(key, "FriendlyName").value_or(""), "Front Camera");

  ASSERT_EQ(SendToBus(kPlugIn, BusPlugInRecord(101, "VBUS\\VCAM")), 0u);
  ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  EXPECT_TRUE(devices_.Present(101));
  EXPECT_EQ(registry.GetString(key, "FriendlyName").value_or(""), "Front Camera");
}

}  // namespace
