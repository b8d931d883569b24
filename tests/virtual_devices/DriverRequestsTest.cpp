// The bus and monitor requests and the per-kind plug-in and unplug, as the drivers received them.
#include "virtual_devices/BusRequests.h"
#include "virtual_devices/DeviceInterface.h"
// The records as the drivers expect them, built apart from the library.
#include "tests/support/DriverRecords.h"

#include <gtest/gtest.h>

#include "DeviceStackFixture.h"

namespace {

using machine::Driver;
using machine::DriverRequest;

class DriverRequestsTest : public DeviceStackFixture {
 protected:
  // Keeps only each request's control code, in arrival order, so a test can compare a whole
  // sequence at once.
  static std::vector<uint32_t> Codes(const std::vector<DriverRequest>& requests) {
    std::vector<uint32_t> codes;
    for (const DriverRequest& request : requests) codes.push_back(request.code);
    return codes;
  }
};

// Printed by each call that finds no interface; the test without a bus driver expects it twice in
// a row.
const char kNoInterface[] = "Error: No active device interfaces found.\n Is the sample driver loaded?";

TEST_F(DriverRequestsTest, PlugInSendsOneRecordPerKindInOrder) {
  ASSERT_TRUE(PlugInDevices(101, 2, kCameraMask | kMicrophoneMask | kSpeakerMask, false));
  std::vector<DriverRequest> requests = BusRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Codes(requests), (std::vector<uint32_t>{0x2A4000, 0x2A4000, 0x2A4000}));
  // Serials follow from base 101 and index 2: camera 101 + 2 = 103, microphone 101 + 16 + 2 = 119,
  // speaker 101 + 32 + 2 = 135.
  EXPECT_EQ(requests[0].data, test_support::BusPlugInRecord(103, "VBUS\\VCAM"));
  EXPECT_EQ(requests[1].data, test_support::BusPlugInRecord(119, "VBUS\\VAUDIO"));
  EXPECT_EQ(requests[2].data, test_support::BusPlugInRecord(135, "VBUS\\VSPEAKER"));
  for (const DriverRequest& request : requests) EXPECT_EQ(request.outputLength, 0u);
  // The bus now holds a device for the microphone's serial 119.
  EXPECT_TRUE(devices_.BusDeviceBySerial(119).has_value());
}

TEST_F(DriverRequestsTest, FirstPlugInOfACameraUsesItsOwnCodeWithTheSameRecord) {
  ASSERT_TRUE(PlugInDevices(101, 0, kCameraMask, true));
  ASSERT_TRUE(UnplugDevices(101, 0, kCameraMask));
  ASSERT_TRUE(PlugInDevices(101, 0, kCameraMask, false));
  std::vector<DriverRequest> requests = BusRequests();
  ASSERT_EQ(requests.size(), 3u);
  // The first plug-in flag selects 0x2A4010 for the camera. The unplug goes out as 0x2A4004, and
  // the later ordinary plug-in goes out as 0x2A4000 with a byte-identical record.
  EXPECT_EQ(Codes(requests), (std::vector<uint32_t>{0x2A4010, 0x2A4004, 0x2A4000}));
  EXPECT_EQ(requests[0].data, requests[2].data);
  EXPECT_EQ(requests[1].data, test_support::BusUnplugRecord(101));
}

TEST_F(DriverRequestsTest, OnlyTheCameraTakesTheFirstPlugInCode) {
  ASSERT_TRUE(PlugInDevices(101, 0, kCameraMask | kMicrophoneMask | kSpeakerMask, true));
  EXPECT_EQ(Codes(BusRequests()), (std::vector<uint32_t>{0x2A4010, 0x2A4000, 0x2A4000}));
}

TEST_F(DriverRequestsTest, APlugInTheDriverRefusesEndsThePlugging) {
  ASSERT_TRUE(PlugInDevices(101, 0, kMicrophoneMask, false));
  // The refused microphone plug-in (serial 117) stops the loop, so the speaker's record is never
  // sent and only two requests reach the bus.
  EXPECT_FALSE(PlugInDevices(101, 0, kMicrophoneMask | kSpeakerMask, false));  // the microphone is in already
  std::vector<DriverRequest> requests = BusRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].result, 0u);
  // Serial 133 is the speaker of index 0 under base 101, which was never plugged in.
  EXPECT_FALSE(devices_.BusDeviceBySerial(133).has_value());
}

TEST_F(DriverRequestsTest, MaskSixPlugsMicrophoneThenSpeakerAndUnplugTriesBoth) {
  ASSERT_TRUE(PlugInDevices(101, 0, kMicrophoneMask | kSpeakerMask, false));
  devices_.ClearRequests(Driver::kBus);
  // The results are ignored: the first call unplugs 117 and 133, and the second sends both again
  // even though each is refused.
  UnplugDevices(101, 0, kMicrophoneMask | kSpeakerMask);
  // Also after the microphone's unplug was refused (it is no longer plugged in), the speaker's is sent.
  UnplugDevices(101, 0, kMicrophoneMask | kSpeakerMask);
  std::vector<DriverRequest> requests = BusRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].data, test_support::BusUnplugRecord(117));
  EXPECT_EQ(requests[1].data, test_support::BusUnplugRecord(133));
  EXPECT_EQ(requests[2].data, test_support::BusUnplugRecord(117));
  EXPECT_EQ(requests[3].data, test_support::BusUnplugRecord(133));
}

TEST_F(DriverRequestsTest, WithoutTheBusDriverNothingIsSent) {
  devices_.RemoveDriver(Driver::kBus);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PlugInDevices(101, 0, kCameraMask, false));
  EXPECT_FALSE(UnplugDevices(101, 0, kCameraMask | kSpeakerMask));
  fflush(stdout);
  std::string printed = testing::internal::GetCapturedStdout();
  // Each failing call prints the message once, and neither call reaches the bus.
  EXPECT_EQ(printed, std::string(kNoInterface) + kNoInterface);
  EXPECT_TRUE(BusRequests().empty());
}

TEST_F(DriverRequestsTest, TwoBusInterfacesWarnAndTheFirstIsUsed) {
  devices_.SetInterfaceCount(Driver::kBus, 2);
  std::vector<std::string> paths = devices_.InterfacePaths(Driver::kBus);
  ASSERT_EQ(paths.size(), 2u);
  wchar_t path[kInterfacePathChars] = {};
  testing::internal::CaptureStdout();
  // With two bus interfaces the lookup warns and copies the first path; the plug-in after it still
  // succeeds.
  ASSERT_TRUE(FindDeviceInterface(kBusInterfaceClass, path, kInterfacePathChars));
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: More than one device interface instance found. \nSelecting first matching device.\n\n");
  // Compares only as many wide chars as the first path has, each narrowed to char.
  EXPECT_EQ(std::string(path, path + paths[0].size()), paths[0]);
  EXPECT_TRUE(PlugInDevices(101, 0, kCameraMask, false));
}

TEST_F(DriverRequestsTest, MonitorRequestsCarryIdAndParam) {
  wchar_t path[kInterfacePathChars] = {};
  ASSERT_TRUE(FindDeviceInterface(kMonitorInterfaceClass, path, kInterfacePathChars));
  ASSERT_TRUE(SendMonitorRequest(path, true, 3, 77));
  ASSERT_EQ(devices_.Monitors().size(), 1u);
  EXPECT_EQ(devices_.Monitors()[0].id, 3u);
  EXPECT_EQ(devices_.Monitors()[0].param, 77u);
  ASSERT_TRUE(SendMonitorRequest(path, false, 3, 77));
  EXPECT_TRUE(devices_.Monitors().empty());
  std::vector<DriverRequest> requests = devices_.Requests(Driver::kMonitor);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Codes(requests), (std::vector<uint32_t>{0x234000, 0x234004}));
  EXPECT_EQ(requests[0].data, test_support::MonitorRecord(3, 77));
  // Adding uses 0x234000 with id 3 and param 77. Removing uses 0x234004, and its record carries
  // param 0 even though 77 was passed.
  EXPECT_EQ(requests[1].data, test_support::MonitorRecord(3, 0));
}

}  // namespace
