// Serial 0 means every device to the bus driver: no request for one device carries it, so a
// device that another program plugged in stays present.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

// The records as the drivers expect them, built apart from the library.
#include "tests/support/DriverRecords.h"
#include "MorvaneFixture.h"

namespace {

const DWORD kPlugInCode = 0x2A4000;
const uint32_t kOtherProgramsMicrophone = 117;
const uint32_t kOtherProgramsCamera = 101;

class MorvaneEveryDeviceSerialTest : public MorvaneFixture {
 protected:
  void SetUp() override {
    MorvaneFixture::SetUp();
    // Another program's microphone and camera, plugged in through the bus driver directly.
    ASSERT_EQ(0u, test_support::SendToBus(kPlugInCode, test_support::BusPlugInRecord(kOtherProgramsMicrophone,
                                                                                      "VBUS\\VAUDIO")));
    ASSERT_EQ(0u, test_support::SendToBus(kPlugInCode, test_support::BusPlugInRecord(kOtherProgramsCamera,
                                                                                      "VBUS\\VCAM")));
    ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
    ASSERT_TRUE(OtherProgramsDevicesAreAsTheyWere());
    devices_.ClearRequests(machine::Driver::kBus);
  }

  // Both present, the camera without a name of ours (its serial field, 101, contains a 0).
  bool OtherProgramsDevicesAreAsTheyWere() const {
    return devices_.Present(kOtherProgramsMicrophone) && devices_.Present(kOtherProgramsCamera) &&
           CameraFriendlyNameInRegistry(kOtherProgramsCamera).empty();
  }

  // The serials of the bus requests since the last clear, in order.
  std::vector<uint32_t> SentSerials() const {
    std::vector<uint32_t> serials;
    for (const machine::DriverRequest& request : BusRequests())
      serials.push_back(test_support::BusRecordSerial(request.data));
    return serials;
  }
};

struct DeviceCase {
  const char* what;
  int base;
  std::function<int(MorvaneLibrary&)> call;
  int result;
};

TEST_F(MorvaneEveryDeviceSerialTest, ADeviceWhoseSerialWouldBeZeroIsRefusedBeforeTheBus) {
  const DeviceCase cases[] = {
      {"camera 0 of base 0", 0, [](MorvaneLibrary& m) { return m.ActivateDevice(1, 0, "Cam", nullptr, nullptr); }, -1},
      {"camera 5 of base -5", -5, [](MorvaneLibrary& m) { return m.ActivateDevice(3, 5, "Cam", nullptr, nullptr); }, -1},
      {"microphone 0 of base -16", -16, [](MorvaneLibrary& m) { return m.ActivateDevice(2, 0, "Mic", nullptr, nullptr); }, -1},
      {"speaker 0 of base -32", -32, [](MorvaneLibrary& m) { return m.ActivateDevice(4, 0, "Spk", nullptr, nullptr); }, -1},
      {"camera 0 of base 0 deactivated", 0, [](MorvaneLibrary& m) { return m.DeactivateDevice(1, 0); }, -1},
      {"microphone 0 of base -16 deactivated", -16, [](MorvaneLibrary& m) { return m.DeactivateDevice(2, 0); }, -1},
      {"speaker 0 of base -32 deactivated", -32, [](MorvaneLibrary& m) { return m.DeactivateDevice(4, 0); }, -1},
      // The adapter's serial is the caller's own; 0 is refused as the driver would refuse it.
      {"display adapter 0 removed", 101, [](MorvaneLibrary& m) { return m.RemVAdapter(0); }, -2},
      {"display adapter 0 added", 101, [](MorvaneLibrary& m) { return m.AddVAdapter(0); }, -2},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.what);
    Init(c.base);
    devices_.ClearRequests(machine::Driver::kBus);
    EXPECT_EQ(c.result, c.call(morvane_));
    EXPECT_TRUE(BusRequests().empty());
    EXPECT_TRUE(OtherProgramsDevicesAreAsTheyWere());
  }
  // Only the export for every device removes it.
  EXPECT_TRUE(morvane_.RemoveAllMorvanes());
  EXPECT_EQ((std::vector<uint32_t>{0}), SentSerials());
  EXPECT_FALSE(devices_.Present(kOtherProgramsMicrophone));
  EXPECT_FALSE(devices_.Present(kOtherProgramsCamera));
}

TEST_F(MorvaneEveryDeviceSerialTest, FreeWithBaseZeroUnplugsEveryDeviceOfItsOwnButNotSerialZero) {
  Init(0);
  EXPECT_EQ(1, morvane_.Free());
  initialised_ = false;
  std::vector<uint32_t> expected;
  for (uint32_t index = 0; index < 16; ++index) {
    if (index != 0) expected.push_back(index);  // the camera of index 0 would be serial 0
    expected.push_back(index + 16);
    expected.push_back(index + 32);
  }
  EXPECT_EQ(expected, SentSerials());
  EXPECT_TRUE(OtherProgramsDevicesAreAsTheyWere());
}

}  // namespace
