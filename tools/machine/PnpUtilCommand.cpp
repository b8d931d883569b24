// pnputil /enum-devices over the devices plugged into the machine's virtual bus, also those
// unplugged again, which Windows keeps as disconnected.
#include <machine/Devices.h>

#include <iostream>

#include "Console.h"

namespace console {
namespace {

// An installing device, and any other state value, is reported as Stopped.
const char* StatusText(machine::BusDevice::State state) {
  switch (state) {
    case machine::BusDevice::kPresent: return "Started";
    case machine::BusDevice::kNotPresent: return "Disconnected";
    case machine::BusDevice::kInstalling: break;  // Windows has not started it yet
  }
  return "Stopped";
}

int Usage(std::ostream& err) {
  err << "usage: pnputil /enum-devices [/connected | /disconnected]\n";
  // Every argument error exits with 87.
  return 87;
}

}  // namespace

// The first argument must be the enum-devices switch. Given both /connected and /disconnected,
// every device fails one of the filters, so only the header is printed and the exit code is still
// 0.
int PnpUtil(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || !IsSwitch(args[0], "enum-devices")) return Usage(err);
  bool connected = false;
  bool disconnected = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (IsSwitch(args[i], "connected")) connected = true;
    else if (IsSwitch(args[i], "disconnected")) disconnected = true;
    else return Usage(err);
  }
  out << "Microsoft PnP Utility\n\n";
  machine::Devices devices = machine::Devices::Current();
  for (const machine::BusDevice& device : devices.BusDevices()) {
    // Only kNotPresent counts as disconnected; a device still installing is listed among the
    // connected ones.
    bool isConnected = device.state != machine::BusDevice::kNotPresent;
    if ((connected && !isConnected) || (disconnected && isConnected)) continue;
    out << "Instance ID:                " << device.instanceId << "\n"
        << "Hardware ID:                " << device.hardwareId << "\n"
        << "Status:                     " << StatusText(device.state) << "\n\n";
  }
  return 0;
}

}  // namespace console
