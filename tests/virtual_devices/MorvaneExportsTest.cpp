// The exports' checks, missing drivers, and the display adapter and monitors.
#include <gtest/gtest.h>

// The records as the drivers expect them, built apart from the library.
#include "tests/support/DriverRecords.h"
#include "MorvaneFixture.h"

namespace {

class MorvaneExportsTest : public MorvaneFixture {};

TEST_F(MorvaneExportsTest, IndicesOutsideTheRangeSendNothing) {
  Init(101);
  // Valid indices run from 0 to 15; 16, 100 and -1 are refused before anything reaches the bus.
  for (int index : {16, 100, -1}) EXPECT_EQ(morvane_.ActivateDevice(2, index, "Mic", nullptr, nullptr), -1) << index;
  EXPECT_EQ(morvane_.ActivateDevice(1, 16, "Cam", nullptr, nullptr), -1);
  EXPECT_TRUE(BusRequests().empty());
}

TEST_F(MorvaneExportsTest, DeactivatingAnInactiveIndexStillUnplugsIt) {
  Init(101);
  EXPECT_EQ(morvane_.DeactivateDevice(4, 7), -1);
  EXPECT_EQ(morvane_.DeactivateDevice(3, 7), -1);  // a camera
  std::vector<machine::DriverRequest> requests = BusRequests();
  ASSERT_EQ(requests.size(), 2u);
  // A speaker of index 7 under base 101 is serial 140, and a camera of index 7 is 108; both
  // unplugs are sent even though neither device was active.
  EXPECT_EQ(requests[0].data, test_support::BusUnplugRecord(140));
  EXPECT_EQ(requests[1].data, test_support::BusUnplugRecord(108));
}

TEST_F(MorvaneExportsTest, WithoutTheBusDriverNothingIsPluggedIn) {
  devices_.RemoveDriver(machine::Driver::kBus);
  Init(101);
  // With no bus interface, each of these exports fails.
  EXPECT_FALSE(morvane_.RemoveAllMorvanes());
  EXPECT_EQ(morvane_.AddVAdapter(5), -1);
  EXPECT_EQ(morvane_.RemVAdapter(5), -1);
  EXPECT_EQ(morvane_.ActivateDevice(2, 0, "Mic", nullptr, nullptr), -1);
  // The camera first tries to name itself for 8 attempts.
  EXPECT_EQ(morvane_.ActivateDevice(1, 0, "Cam", nullptr, nullptr), -1);
}

TEST_F(MorvaneExportsTest, WithoutTheMonitorDriverMonitorsFail) {
  devices_.RemoveDriver(machine::Driver::kMonitor);
  EXPECT_EQ(morvane_.RemVMon(1), -1);
  // No Init is done here, and both monitor exports fail without their driver.
  EXPECT_EQ(morvane_.AddVMon(1, 2), -1);  // after 5 lookups
}

TEST_F(MorvaneExportsTest, AdapterAndMonitorsNeedNoInit) {
  EXPECT_EQ(morvane_.AddVAdapter(7), 1);
  // The adapter's serial is the argument itself, 7, and its id is the monitor id.
  EXPECT_EQ(BusRequests().back().data, test_support::BusPlugInRecord(7, "ost\\VMonitor"));
  EXPECT_EQ(morvane_.AddVMon(4, 9), 1);
  ASSERT_EQ(devices_.Monitors().size(), 1u);
  EXPECT_EQ(devices_.Monitors()[0].param, 9u);
  EXPECT_EQ(morvane_.RemVMon(4), 1);
  EXPECT_TRUE(devices_.Monitors().empty());
  // Removing adapter 7 sends the unplug record with the same serial.
  EXPECT_EQ(morvane_.RemVAdapter(7), 1);
  EXPECT_EQ(BusRequests().back().data, test_support::BusUnplugRecord(7));
  EXPECT_TRUE(morvane_.RemoveAllMorvanes());
  // RemoveAllMorvanes sends one unplug with serial 0.
  EXPECT_EQ(BusRequests().back().data, test_support::BusUnplugRecord(0));
}

// Requests the drivers refuse: an adapter plugged in twice or never, a monitor added twice or never.
TEST_F(MorvaneExportsTest, RequestsTheDriversRefuseGiveMinusTwo) {
  ASSERT_EQ(morvane_.AddVAdapter(7), 1);
  // A driver refusal gives -2, whereas a missing driver gives -1.
  EXPECT_EQ(morvane_.AddVAdapter(7), -2);
  EXPECT_EQ(morvane_.RemVAdapter(8), -2);
  ASSERT_EQ(morvane_.AddVMon(4, 9), 1);
  EXPECT_EQ(morvane_.AddVMon(4, 9), -2);
  EXPECT_EQ(morvane_.RemVMon(5), -2);
  EXPECT_EQ(morvane_.RemVMon(4), 1);
  EXPECT_EQ(morvane_.RemVAdapter(7), 1);
}

TEST_F(MorvaneExportsTest, ExportsThatNeedInitRefuseBeforeIt) {
  // Free succeeds even before Init, and the exports below all refuse and send nothing.
  EXPECT_EQ(morvane_.Free(), 1);
  uint8_t buffer[40];
  uint32_t received = 0;
  int64_t start = 0;
  EXPECT_EQ(morvane_.GetNumDevices(1), 0);
  EXPECT_EQ(morvane_.ActivateDevice(2, 0, "Mic", nullptr, nullptr), -1);
  EXPECT_EQ(morvane_.DeactivateDevice(2, 0), -1);
  EXPECT_EQ(morvane_.GetImageFormat(0, buffer), -1);
  EXPECT_EQ(morvane_.PushImage(0, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(morvane_.PushAudio(0, buffer, sizeof buffer), -1);
  EXPECT_EQ(morvane_.PullAudio(0, buffer, sizeof buffer, &received), -1);
  EXPECT_EQ(morvane_.GetMediaStartTime(2, 0, &start), -1);
  EXPECT_TRUE(BusRequests().empty());
}

}  // namespace
