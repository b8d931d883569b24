// Lists the devices plugged into the virtual bus of the machine named by HALVETOR_MACHINE (or
// the embedded default), with their state: one line per device, also for those unplugged
// again, which Windows keeps as not present.
#include <machine/Devices.h>
#include <machine/Machine.h>

#include <cstdio>
#include <exception>

namespace {

const char* StateName(machine::BusDevice::State state) {
  switch (state) {
    case machine::BusDevice::kInstalling: return "installing";
    case machine::BusDevice::kPresent: return "plugged in";
    case machine::BusDevice::kNotPresent: return "not present";
  }
  return "?";
}

}  // namespace

int main() {
  try {
    machine::Machine machine = machine::Machine::Current();
    std::vector<machine::BusDevice> devices = machine.Devices().BusDevices();
    if (devices.empty()) std::printf("nothing was plugged into the virtual bus\n");
    for (const machine::BusDevice& device : devices) {
      std::printf("%u %s %s: %s\n", device.serial, device.hardwareId.c_str(),
                  device.instanceId.c_str(), StateName(device.state));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
