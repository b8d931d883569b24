#pragma once
// A machine of its own with the simulated device stack: a short installation delay, COM on
// the test's thread, and helpers that look at the devices from another process.
#include <windows.h>

#include <machine/Devices.h>
#include <machine/Registry.h>

#include <gtest/gtest.h>

#include <TempMachine.h>

#include <string>
#include <vector>

class DeviceStackFixture : public test_support::MachineTest {
 protected:
  static const uint32_t kInstallDelayMs = 50;

  void SetUp() override;
  void TearDown() override;

  // The lines of DeviceProbe.exe run as another process of this machine.
  static std::vector<std::string> Probe(const std::string& arguments);
  static bool Contains(const std::vector<std::string>& lines, const std::string& prefix, const std::string& text);

  // What the bus driver received, in order.
  std::vector<machine::DriverRequest> BusRequests() const { return devices_.Requests(machine::Driver::kBus); }

  // "FriendlyName" under the camera's capture interface, when there is one.
  static std::wstring CameraFriendlyNameInRegistry(uint32_t serial);
  // The names this process wrote as the camera's "FriendlyName", in order, each with exactly
  // the characters its writer counted.
  std::vector<std::wstring> CameraFriendlyNamesWritten(uint32_t serial) const;

  machine::Devices devices_{machine_.Directory()};
};
