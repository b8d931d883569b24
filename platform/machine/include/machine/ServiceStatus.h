#pragma once
// Service records of the control manager, with Windows' numbers.
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

enum ServiceState : uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServiceContinuePending = 5,
  kServicePausePending = 6,
  kServicePaused = 7,
};

enum ServiceControl : uint32_t {
  kControlStop = 1,
  kControlPause = 2,
  kControlContinue = 3,
  kControlInterrogate = 4,
  kControlShutdown = 5,
  kControlParamChange = 6,
  kControlNetBindAdd = 7,
  kControlNetBindDisable = 10,
  kControlPowerEvent = 13,
  kControlSessionChange = 14,
  kControlPreshutdown = 15,
};

// The fields of SERVICE_STATUS_PROCESS, in its order.
struct ServiceStatus {
  uint32_t serviceType = 0;
  uint32_t currentState = kServiceStopped;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  uint32_t processId = 0;
  uint32_t serviceFlags = 0;
};

// One SetServiceStatus call as the control manager received it.
struct ServiceReport {
  ServiceStatus status;  // processId: the reporting process
  uint32_t run = 0;      // which start of the service (1 for the first)
  uint64_t timeMs = 0;   // wall clock, milliseconds since 1970
};

// A service's entry in the database.
struct ServiceConfig {
  std::string name;
  std::string displayName;
  uint32_t serviceType = 0x10;
  uint32_t startType = 3;
  uint32_t errorControl = 1;
  std::string binaryPath;
  std::string loadOrderGroup;
  uint32_t tagId = 0;
  std::vector<std::string> dependencies;
  std::string startName;
  std::string description;
  bool markedForDelete = false;
};

}  // namespace machine
