#pragma once
// The Windows error codes the simulated drivers answer with.
#include <cstdint>

namespace machine {
namespace device_error {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidFunction = 1;      // a code or property the driver does not know
constexpr uint32_t kNotReady = 21;            // the camera has no data range to derive a format from
constexpr uint32_t kInvalidParameter = 87;    // a short or malformed record
constexpr uint32_t kInsufficientBuffer = 122;
constexpr uint32_t kAlreadyExists = 183;      // a serial or monitor id already in use
constexpr uint32_t kNoSuchDevice = 433;       // unplug of a serial that is not plugged in
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kDeviceNotConnected = 1167;
constexpr uint32_t kNotFound = 1168;
constexpr uint32_t kSetNotFound = 1170;

}  // namespace device_error
}  // namespace machine
