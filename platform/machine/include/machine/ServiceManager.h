#pragma once
// The service control manager of the machine. Its database is the registry key
// HKLM\SYSTEM\CurrentControlSet\Services; the status of each service, the channel to its
// dispatcher and the sequence of its status reports live in services/ of the machine
// directory, under one lock, so that every process of the machine sees the same services.
//
// A service process runs in C:\Windows\System32 with its standard output and error appended
// to services/<name>.output.
//
// Results are Windows error codes (0 for success).
#include <machine/ServiceStatus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace machine {

class ServiceManager {
 public:
  static constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
  static constexpr const char* kServiceVariable = "HALVETOR_SERVICE_NAME";
  static constexpr const char* kStartFdVariable = "HALVETOR_SERVICE_START_FD";
  static constexpr uint32_t kDefaultStartTimeoutMs = 30000;
  static constexpr uint32_t kControlTimeoutMs = 30000;

  explicit ServiceManager(const std::string& machineDirectory);

  // --- the database ----------------------------------------------------------------------
  uint32_t Create(const ServiceConfig& config) const;
  // The service's name as the database holds it (names match without regard to case).
  uint32_t Find(const std::string& name, std::string* storedName) const;
  uint32_t GetConfig(const std::string& name, ServiceConfig* config) const;
  // The services of the database that are not stopped, as an enumeration of active services
  // gives them; fails as the database does when it cannot be read.
  uint32_t Active(std::vector<std::string>* names) const;
  // An empty description removes it.
  uint32_t SetDescription(const std::string& name, const std::string& description) const;
  // Marks the service for deletion; it goes once it is stopped and every handle to it is
  // closed. Until then it can still be opened, and not created again (1072).
  uint32_t Delete(const std::string& name) const;
  // A handle of this process to the service was opened or closed (handles of a process that
  // ended count no more).
  uint32_t OpenHandle(const std::string& name) const;
  void CloseHandle(const std::string& name) const;

  // --- running services ------------------------------------------------------------------
  // Starts the binary path as a new process and returns once it has connected its
  // dispatcher (1053 when it does not within the start time-out, 1056 when it runs).
  uint32_t Start(const std::string& name, const std::vector<std::string>& arguments) const;
  uint32_t Query(const std::string& name, ServiceStatus* status) const;
  // kProgram: the rules of ControlService; kSystem: any control, as the system sends them.
  enum Sender { kProgram, kSystem };
  uint32_t Control(const std::string& name, uint32_t control, uint32_t eventType,
                   const std::vector<uint8_t>& eventData, Sender sender, ServiceStatus* status,
                   uint32_t* handlerResult = nullptr) const;
  std::vector<ServiceReport> Reports(const std::string& name) const;
  // Names of the services that are not stopped.
  std::vector<std::string> Running() const;
  void KillAll() const;
  void SetStartTimeout(uint32_t milliseconds) const;
  uint32_t StartTimeout() const;

  // --- the service process ---------------------------------------------------------------
  struct Launch {
    std::string service;
    int startFd = -1;
  };
  // What the control manager handed to this process when it started it; taken from the
  // environment once, so that the process's own children do not inherit it. None in a
  // process that the control manager did not start.
  static std::optional<Launch> TakeLaunch();
  // The dispatcher is listening on channel: records it and gives the start arguments.
  uint32_t Connect(const std::string& name, const std::string& channel,
                   std::vector<std::string>* arguments) const;
  // Tells the starter that the dispatcher is connected.
  static void SignalConnected(const Launch& launch);
  // A SetServiceStatus report of this process.
  uint32_t Report(const std::string& name, const ServiceStatus& status) const;

 private:
  std::string directory_;
};

}  // namespace machine
