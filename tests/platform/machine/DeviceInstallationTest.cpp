// The device stack as one machine for all its processes: devices another process plugs in
// are installed after the delay even when that process is gone, installation and removal are
// seen from another process, and a driver's events reach the process that gave the handles.
#include <machine/Devices.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "DriverRecords.h"
#include "ServiceHelper.h"
#include "TempMachine.h"

namespace {

using machine::BusDevice;

constexpr DWORD kPlugIn = 0x2A4000;
constexpr DWORD kUnplug = 0x2A4004;

// Runs DeviceClient on this machine; its output, and its exit code in *code.
std::string RunClient(const std::string& arguments, int* code = nullptr) {
  std::string command = "'" + test_support::ServiceHelper::BuildBinary("DeviceClient.exe") + "' " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int status = ::pclose(pipe);
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DeviceInstallationTest : public test_support::MachineTest {
 protected:
  machine::Devices devices_ = machine_->Devices();
};

TEST_F(DeviceInstallationTest, DevicePluggedByAProcessThatEndedIsInstalledAfterTheDelay) {
  // The delay must outlast the plugging process; a host too busy for that tries a longer one.
  uint32_t serial = 101;
  for (uint32_t delay = 1500;; delay *= 4, ++serial) {
    devices_.SetInstallDelay(delay);
    int code = -1;
    RunClient("plug 'VBUS\\VCAM' " + std::to_string(serial), &code);
    ASSERT_EQ(code, 0);
    auto device = devices_.BusDeviceBySerial(serial);
    ASSERT_TRUE(device);
    if (device->state == BusDevice::kInstalling) break;  // the delay has not passed yet
    ASSERT_LT(delay, 6000u) << "installed before the plugging process had ended, each time";
  }
  ASSERT_TRUE(devices_.WaitUntilInstalled(30000));
  EXPECT_TRUE(devices_.Present(serial));
  std::vector<machine::VideoInputDevice> video = devices_.VideoInputDevices();
  ASSERT_EQ(video.size(), serial - 100);  // one camera a try
  EXPECT_EQ(video.back().serial, serial);
}

TEST_F(DeviceInstallationTest, InstallationAndRemovalAreSeenFromAnotherProcess) {
  devices_.SetInstallDelay(10);
  devices_.AddVideoInputDevice({"@device:pnp:webcam", "Webcam"});
  for (auto plug : {std::make_pair(101u, "VBUS\\VCAM"), std::make_pair(117u, "VBUS\\VAUDIO"),
                    std::make_pair(133u, "VBUS\\VSPEAKER")})
    ASSERT_EQ(test_support::SendToBus(kPlugIn, test_support::BusPlugInRecord(plug.first, plug.second)), 0u);
  ASSERT_TRUE(devices_.WaitUntilInstalled(5000));

  std::vector<std::string> video = Lines(RunClient("video"));
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0], "@device:pnp:webcam");
  EXPECT_NE(video[1].find("vcam#1&2a3b4c5d&0&101#"), std::string::npos);
  std::string microphone = devices_.AudioEndpointBySerial(117, 1)->id;
  std::string speaker = devices_.AudioEndpointBySerial(133, 0)->id;
  std::vector<std::string> endpoints = Lines(RunClient("endpoints"));
  EXPECT_EQ(endpoints, (std::vector<std::string>{microphone + " 1", speaker + " 1"}));

  for (uint32_t serial : {101u, 117u, 133u})
    ASSERT_EQ(test_support::SendToBus(kUnplug, test_support::BusUnplugRecord(serial)), 0u);
  EXPECT_EQ(Lines(RunClient("video")), std::vector<std::string>{"@device:pnp:webcam"});
  EXPECT_EQ(Lines(RunClient("endpoints")), (std::vector<std::string>{microphone + " 4", speaker + " 4"}));

  // Removed by another process, seen here.
  ASSERT_EQ(test_support::SendToBus(kPlugIn, test_support::BusPlugInRecord(101, "VBUS\\VCAM")), 0u);
  ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  int code = -1;
  RunClient("unplug 101", &code);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(devices_.Present(101));
}

TEST_F(DeviceInstallationTest, DriverEventReachesTheProcessHoldingTheHandles) {
  devices_.SetInstallDelay(10);
  ASSERT_EQ(test_support::SendToBus(kPlugIn, test_support::BusPlugInRecord(101, "VBUS\\VCAM")), 0u);
  ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  std::string command = "'" + test_support::ServiceHelper::BuildBinary("DeviceClient.exe") + "' hold-events 101 10000";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  EXPECT_STREQ(line, "ready\n");
  EXPECT_TRUE(devices_.ReportStreamStop(101));
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  EXPECT_STREQ(line, "1\n");
  int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The process is gone; nobody is left to signal.
  EXPECT_FALSE(devices_.ReportStreamStart(101));
}

}  // namespace
