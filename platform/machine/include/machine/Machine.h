#pragma once
// The control API of the simulated Windows machine, for tests and tools: one object names
// one machine directory, and every call reads or changes the state that the machine's
// processes share through it.
#include <machine/NetworkAdapters.h>
#include <machine/Devices.h>
#include <machine/Cursor.h>
#include <machine/ProcessTable.h>
#include <machine/Route.h>
#include <machine/ServiceStatus.h>
#include <machine/Session.h>

#include <cstdint>
#include <string>
#include <vector>

namespace machine {

class Machine {
 public:
  // The machine of this process (HALVETOR_MACHINE or the embedded default).
  static Machine Current();
  explicit Machine(const std::string& directory);

  const std::string& Directory() const { return directory_; }
  // The Linux directory behind drive C:.
  std::string DriveC() const;
  // The Linux path a Windows path names on this machine (as the file functions map it).
  std::string LinuxPath(const std::string& windowsPath) const;

  // Debugger output of every process of the machine, in order.
  std::string DebugOutput() const;
  void ClearDebugOutput() const;

  // Sessions. Logon and logoff change the session and tell every running service that
  // accepts session changes (SERVICE_CONTROL_SESSIONCHANGE with WTS_SESSION_LOGON or
  // WTS_SESSION_LOGOFF); each call returns once the services' handlers have returned.
  std::vector<Session> Sessions() const;
  void SetSessions(const std::vector<Session>& sessions) const;
  uint32_t ActiveConsoleSessionId() const;
  // Makes the session active with the user logged on, creating it when needed.
  void Logon(uint32_t sessionId, const std::string& user) const;
  // Tells the services first, then ends the user's logon and the processes of the session:
  // the console session stays, connected without a user; any other session goes.
  void Logoff(uint32_t sessionId) const;
  // Sends one session-change notice without changing any session.
  void SendSessionChange(uint32_t eventType, uint32_t sessionId) const;

  // Processes. A started process runs in the session as its user (its Linux program under
  // the Windows image path given) and is listed by process snapshots; it is not waited for.
  // Returns its pid, 0 when it cannot be started.
  uint32_t StartProcess(uint32_t sessionId, const std::string& imagePath, const std::string& linuxProgram,
                        const std::vector<std::string>& arguments = {}) const;
  // The shell of the session's user: "C:\Windows\explorer.exe", running until it is ended.
  uint32_t StartExplorer(uint32_t sessionId) const;
  std::vector<ProcessEntry> Processes() const;
  // Ends a process of the machine (as TerminateProcess does) and returns once it has ended;
  // false when it does not run.
  bool EndProcess(uint32_t pid) const;

  // Services.
  ServiceStatus QueryService(const std::string& name) const;
  // Every SetServiceStatus report of the service since it was first created, in order.
  std::vector<ServiceReport> ServiceReports(const std::string& name) const;
  // Sends a control as the system does (any code, also shutdown and session change) to a
  // running service that accepts it; returns 0 or the Windows error code, with the
  // handler's result in *handlerResult.
  uint32_t SendControl(const std::string& name, uint32_t control, uint32_t eventType = 0,
                       const std::vector<uint8_t>& eventData = {},
                       uint32_t* handlerResult = nullptr) const;
  // SERVICE_CONTROL_SHUTDOWN to every running service that accepts it.
  void Shutdown() const;
  // How long StartServiceW waits for a started program to connect its dispatcher.
  void SetServiceStartTimeout(uint32_t milliseconds) const;
  uint32_t ServiceStartTimeout() const;
  // Polls until the service reaches the state; false after the time-out.
  bool WaitForServiceState(const std::string& name, uint32_t state, uint32_t timeoutMs) const;
  // Ends every service process of the machine at once (for test teardown).
  void KillServices() const;

  // The IPv4 route table.
  std::vector<Route> Routes() const;
  void SetRoutes(const std::vector<Route>& routes) const;
  void AddRoute(const Route& route) const;

  // The network adapters, as WMI shows them; NetworkAdapterTable has the test controls.
  std::vector<NetworkAdapter> NetworkAdapters() const;
  void SetNetworkAdapters(const std::vector<NetworkAdapter>& adapters) const;
  // The device stack: drivers, plugged devices, DirectShow devices, audio endpoints.
  machine::Devices Devices() const { return machine::Devices(directory_); }
  // The mouse cursor (machine/Cursor.h). A new shape gets a new cursor handle; a move is a
  // pointer update of the display under the cursor.
  CursorState Cursor() const;
  void SetCursor(const CursorState& cursor) const;
  void SetCursorPosition(int32_t x, int32_t y, bool showing = true) const;
  void SetCursorShape(const CursorShape& shape) const;

 private:
  std::string directory_;
};

}  // namespace machine
