// The built device library beside the built service, driving the machine's simulated drivers
// through the command channel.
#include <machine/Devices.h>
#include <machine/Registry.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DriverRecords.h"
#include "E2eSupport.h"
#include "TempMachine.h"

namespace {

using e2e::Argument;
using e2e::Exchange;
using e2e::Frame;
using e2e::Reply;
using e2e::Request;
using e2e::Return;

const char kCameraClassKey[] =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
const char kCameraRangesKey[] = "HKLM\\SOFTWARE\\Ostrane\\Brisolt\\VCAM101";

// Every "FriendlyName" below the key, as text.
void CollectFriendlyNames(const machine::Registry& registry, const std::string& path,
                          std::vector<std::string>* names) {
  if (std::optional<std::string> name = registry.GetString(path, "FriendlyName")) {
    names->push_back(*name);
  }
  for (const std::string& sub : registry.SubKeyNames(path)) {
    CollectFriendlyNames(registry, path + "\\" + sub, names);
  }
}

// What the machine console prints, as a user sees it.
std::string Console(const std::string& arguments) {
  std::string output;
  FILE* pipe = ::popen((e2e::BinaryPath("machine") + " " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char chunk[512];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  ::pclose(pipe);
  return output;
}

class DeviceLibraryTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(e2e::BinaryPath("Morvane.dll"))) {
      GTEST_SKIP() << "Morvane.dll is not built; the test of the service with the device "
                      "library waits for it";
    }
    // Windows installs a plugged device quickly here.
    machine_->Devices().SetInstallDelay(200);
    // The build folder's program, with the library beside it.
    service_.Install(e2e::QuotedServicePath());
    service_.Start();
    ASSERT_EQ(machine::kServiceRunning, service_.Status().currentState);
  }

  e2e::ServiceHarness service_{machine_};
};

TEST_F(DeviceLibraryTest, CameraIsActivatedNamedAndUnpluggedWithItsDataRangesLeft) {
  EXPECT_EQ(Frame(4, Reply("TestUVC", Return("ErrorCode", "OT_S32", "200"))),
            Exchange(Frame(2, Request("TestUVC"))));

  std::string arguments =
      Argument("AppID", "OT_U32", "101") + Argument("MinSampleRate", "OT_U32", "8000") +
      Argument("MaxSampleRate", "OT_U32", "48000") + Argument("Index", "OT_U32", "0") +
      Argument("Annotator", "OT_STR", "Studio Cam") +
      Argument("QV_UVC_YUY2_DESC", "OT_STR", "1920x1080@30,1280x720@30");
  EXPECT_EQ(Frame(4, Reply("UVCActivateDevice", Return("ErrorCode", "OT_S32", "0") +
                                                   Return("Result", "OT_S32", "1"))),
            Exchange(Frame(2, Request("UVCActivateDevice", arguments))));

  machine::Registry registry(machine_.Directory());
  EXPECT_EQ(2u, registry.GetDword(kCameraRangesKey, "DataRangesCount").value_or(0));
  EXPECT_EQ(296u, registry.GetDword(kCameraRangesKey, "DataRangeSize").value_or(0));
  std::optional<machine::RegistryValue> ranges = registry.Get(kCameraRangesKey, "DataRanges");
  ASSERT_TRUE(ranges);
  ASSERT_EQ(592u, ranges->data.size());
  // 1920 x 1080 first: its width in the bitmap header of the first record.
  EXPECT_EQ(1920u, ranges->data[260] | ranges->data[261] << 8);
  EXPECT_EQ(1280u, ranges->data[296 + 260] | ranges->data[296 + 261] << 8);

  std::vector<std::string> names;
  CollectFriendlyNames(registry, kCameraClassKey, &names);
  EXPECT_EQ((std::vector<std::string>{"Studio Cam"}), names);
  EXPECT_TRUE(service_.WaitForLog(
      "QvWin32Service::UVCActivateDevice: ActivateDevice end :: idx = 0 retry = 2"));

  // The command ends with the camera deactivated: bus serial 101 (AppID + Index) is no longer
  // present, and nothing else is plugged in.
  machine::Devices devices = machine_->Devices();
  std::optional<machine::BusDevice> camera = devices.BusDeviceBySerial(101);
  ASSERT_TRUE(camera);
  EXPECT_EQ("VBUS\\VCAM", camera->hardwareId);
  for (const machine::BusDevice& device : devices.BusDevices()) {
    EXPECT_FALSE(devices.Present(device.serial)) << device.instanceId;
  }

  // The same through the console.
  std::string list = Console("pnputil /enum-devices");
  EXPECT_NE(std::string::npos, list.find("Instance ID:                " + camera->instanceId +
                                         "\nHardware ID:                VBUS\\VCAM\n"
                                         "Status:                     Disconnected\n"))
      << list;
  EXPECT_EQ(std::string::npos, Console("pnputil /enum-devices /connected").find("Instance ID"));
  std::string name = Console(std::string("reg query '") + kCameraClassKey + "' /v FriendlyName /s");
  EXPECT_NE(std::string::npos, name.find("Studio Cam")) << name;
}

TEST_F(DeviceLibraryTest, MicrophoneIsActivatedAndUnpluggedAgain) {
  std::string arguments = Argument("AppID", "OT_U32", "101") + Argument("Index", "OT_U32", "1") +
                          Argument("Annotator", "OT_STR", "Studio Mic");
  EXPECT_EQ(Frame(4, Reply("UVCActivateMic", Return("ErrorCode", "OT_S32", "0") +
                                                Return("Result", "OT_S32", "1"))),
            Exchange(Frame(2, Request("UVCActivateMic", arguments))));
  machine::Registry registry(machine_.Directory());
  EXPECT_EQ(48000u, registry.GetDword("HKLM\\SOFTWARE\\Ostrane\\Tamsure", "MinSampleRate").value_or(0));
  machine::Devices devices = machine_->Devices();
  // Microphones take the serials after the 16 cameras.
  ASSERT_TRUE(devices.BusDeviceBySerial(118));
  EXPECT_FALSE(devices.Present(118));
}

// The first camera of AppID 0 would be bus serial 0, which the bus driver takes for every
// device: the command is refused before the library is called, and the microphone and speaker
// of AppID 0 (16 and 32) are activated as usual, while another program's microphone stays.
TEST_F(DeviceLibraryTest, NoCommandSendsSerialZeroAndAnotherProgramsDeviceStays) {
  const uint32_t otherMicrophone = 117;
  machine::Devices devices = machine_->Devices();
  ASSERT_EQ(0u, test_support::SendToBus(0x2A4000, test_support::BusPlugInRecord(otherMicrophone, "VBUS\\VAUDIO")));
  ASSERT_TRUE(devices.WaitUntilInstalled(5000));
  ASSERT_TRUE(devices.Present(otherMicrophone));
  struct Case {
    const char* command;
    std::string reply;
    std::vector<uint32_t> serials;  // of the bus requests: plugged in, then unplugged
  } cases[] = {
      {"UVCActivateDevice", Return("ErrorCode", "OT_S32", "-4"), {}},
      {"UVCActivateMic", Return("ErrorCode", "OT_S32", "0") + Return("Result", "OT_S32", "1"), {16, 16}},
      {"UVCActivateSpk", Return("ErrorCode", "OT_S32", "0") + Return("Result", "OT_S32", "1"), {32, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    devices.ClearRequests(machine::Driver::kBus);
    std::string arguments = Argument("AppID", "OT_U32", "0") + Argument("MinSampleRate", "OT_U32", "8000") +
                            Argument("MaxSampleRate", "OT_U32", "48000") + Argument("Index", "OT_U32", "0") +
                            Argument("Annotator", "OT_STR", "Zero") +
                            Argument("QV_UVC_YUY2_DESC", "OT_STR", "640x480@30");
    EXPECT_EQ(Frame(4, Reply(c.command, c.reply)), Exchange(Frame(2, Request(c.command, arguments))));
    std::vector<uint32_t> serials;
    for (const machine::DriverRequest& request : devices.Requests(machine::Driver::kBus))
      serials.push_back(test_support::BusRecordSerial(request.data));
    EXPECT_EQ(c.serials, serials);
    EXPECT_TRUE(devices.Present(otherMicrophone));
  }
}

}  // namespace
