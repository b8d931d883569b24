/*
 * Gives one machine directory a single interface for sessions, processes, services, routes,
 * network adapters and the cursor. Each call builds the table or manager it needs on the directory
 * and goes through it, so no state is held between calls beyond the directory's path. Logon and
 * Logoff update the session table and send each running service a session-change control.
 * Processes are started through ProcessLauncher and recorded in the process table, and only
 * processes recorded there can be ended.
 */
#include <machine/Machine.h>

#include <machine/DebugOutput.h>
#include <machine/Displays.h>
#include <machine/MachineDirectory.h>
#include <machine/NetworkAdapters.h>
#include <machine/PathMap.h>
#include <machine/ProcessLauncher.h>
#include <machine/RouteTable.h>
#include <machine/ServiceManager.h>
#include <machine/SessionTable.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace machine {
namespace {

// The record a session-change control points to: cbSize and the session id.
std::vector<uint8_t> SessionNotification(uint32_t sessionId) {
  // Each field is pushed as four little-endian bytes; for example, session 3 gives 08 00 00 00 03
  // 00 00 00.
  std::vector<uint8_t> data;
  for (uint32_t field : {8u, sessionId})
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<uint8_t>(field >> shift));
  return data;
}

}  // namespace

Machine Machine::Current() { return Machine(MachineDirectory::Current()); }

Machine::Machine(const std::string& directory) : directory_(MachineDirectory::Prepare(directory)) {}

std::string Machine::DriveC() const { return directory_ + "/drive_c"; }

std::string Machine::LinuxPath(const std::string& windowsPath) const {
  return PathMap(directory_).ToLinux(windowsPath);
}

std::string Machine::DebugOutput() const { return machine::DebugOutput(directory_).Read(); }

void Machine::ClearDebugOutput() const { machine::DebugOutput(directory_).Clear(); }

std::vector<Session> Machine::Sessions() const { return SessionTable(directory_).List(); }

void Machine::SetSessions(const std::vector<Session>& sessions) const {
  SessionTable(directory_).Replace(sessions);
}

uint32_t Machine::ActiveConsoleSessionId() const { return SessionTable(directory_).ConsoleSessionId(); }

void Machine::Logon(uint32_t sessionId, const std::string& user) const {
  SessionTable table(directory_);
  Session session;
  // Keeps the fields of a session that is already in the table and replaces only the id, user and
  // state, plus the window station when it is empty.
  if (auto existing = table.Find(sessionId)) session = *existing;
  session.id = sessionId;
  if (session.windowStation.empty()) session.windowStation = "RDP-Tcp#" + std::to_string(sessionId);
  session.user = user;
  session.state = kSessionActive;
  table.Put(session);
  // Services are told only after the table holds the active session.
  SendSessionChange(kSessionLogon, sessionId);
}

void Machine::Logoff(uint32_t sessionId) const {
  // Services are told before the session's processes end, and processes of the user SYSTEM are
  // left running.
  SendSessionChange(kSessionLogoff, sessionId);
  for (const ProcessEntry& process : Processes())
    if (process.sessionId == sessionId && process.user != "SYSTEM") EndProcess(process.pid);
  SessionTable table(directory_);
  auto session = table.Find(sessionId);
  if (!session) return;
  // The console session stays in the table as connected with no user, while any other session is
  // removed.
  if (table.ConsoleSessionId() == sessionId) {
    session->user.clear();
    session->domain.clear();
    session->state = kSessionConnected;
    table.Put(*session);
  } else {
    table.Remove(sessionId);
  }
}

void Machine::SendSessionChange(uint32_t eventType, uint32_t sessionId) const {
  ServiceManager services(directory_);
  // The outcome of each control is ignored, and every running service is sent it.
  for (const std::string& name : services.Running()) {
    ServiceStatus status;
    services.Control(name, kControlSessionChange, eventType, SessionNotification(sessionId),
                     ServiceManager::kSystem, &status);
  }
}

uint32_t Machine::StartProcess(uint32_t sessionId, const std::string& imagePath, const std::string& linuxProgram,
                               const std::vector<std::string>& arguments) const {
  auto session = SessionTable(directory_).Find(sessionId);
  ProcessLauncher::Spec spec;
  spec.executable = linuxProgram;
  // The program's own path is passed as the first argument, ahead of the caller's arguments.
  spec.arguments.push_back(linuxProgram);
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.environment = ProcessLauncher::EnvironmentWith(
      {{"HALVETOR_MACHINE", directory_}, {SessionTable::kSessionVariable, std::to_string(sessionId)}});
  // A process of the user's session has no console: it does not hold the caller's open.
  spec.outputPath = "/dev/null";
  pid_t pid = 0;
  // Returns 0 when the spawn fails, and then nothing is recorded in the process table.
  if (ProcessLauncher::Spawn(spec, &pid) != 0) return 0;
  ProcessLauncher::ReapInBackground(pid);
  // A session with no user, or with no entry in the table, gives the process the user SYSTEM.
  std::string user = session && !session->user.empty() ? session->user : std::string("SYSTEM");
  ProcessTable(directory_).Add({static_cast<uint32_t>(pid), static_cast<uint32_t>(::getpid()), 0, sessionId,
                                imagePath, user});
  return static_cast<uint32_t>(pid);
}

uint32_t Machine::StartExplorer(uint32_t sessionId) const {
  // Any program that waits until it is ended serves as the shell.
  for (const char* sleep : {"/bin/sleep", "/usr/bin/sleep"})
    if (::access(sleep, X_OK) == 0) return StartProcess(sessionId, "C:\\Windows\\explorer.exe", sleep, {"infinity"});
  return 0;
}

std::vector<ProcessEntry> Machine::Processes() const { return ProcessTable(directory_).List(); }

bool Machine::EndProcess(uint32_t pid) const {
  ProcessEntry entry;
  // Only processes recorded in this machine's process table are killed.
  if (!ProcessTable(directory_).Find(pid, &entry)) return false;
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
  // Returns once the process has gone, as its end is seen at once on Windows.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The start time from the table keeps a new process that reuses the pid from counting as the old
  // one. The wait ends after 5 seconds even if the process is still alive, and true is returned
  // either way.
  while (ProcessLauncher::Alive(static_cast<pid_t>(pid), entry.startTime) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return true;
}

ServiceStatus Machine::QueryService(const std::string& name) const {
  ServiceStatus status;
  // The result of Query is ignored, so the status is returned as Query leaves it.
  ServiceManager(directory_).Query(name, &status);
  return status;
}

std::vector<ServiceReport> Machine::ServiceReports(const std::string& name) const {
  return ServiceManager(directory_).Reports(name);
}

uint32_t Machine::SendControl(const std::string& name, uint32_t control, uint32_t eventType,
                              const std::vector<uint8_t>& eventData, uint32_t* handlerResult) const {
  ServiceStatus status;
  return ServiceManager(directory_).Control(name, control, eventType, eventData,
                                            ServiceManager::kSystem, &status, handlerResult);
}

void Machine::Shutdown() const {
  ServiceManager services(directory_);
  for (const std::string& name : services.Running()) {
    ServiceStatus status;
    services.Control(name, kControlShutdown, 0, {}, ServiceManager::kSystem, &status);
  }
}

void Machine::SetServiceStartTimeout(uint32_t milliseconds) const {
  ServiceManager(directory_).SetStartTimeout(milliseconds);
}

uint32_t Machine::ServiceStartTimeout() const { return ServiceManager(directory_).StartTimeout(); }

bool Machine::WaitForServiceState(const std::string& name, uint32_t state, uint32_t timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The state is checked at least once even with a timeout of 0, and then every 10 ms until the
  // deadline.
  for (;;) {
    if (QueryService(name).currentState == state) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Machine::KillServices() const { ServiceManager(directory_).KillAll(); }

std::vector<Route> Machine::Routes() const { return RouteTable(directory_).Rows(); }

void Machine::SetRoutes(const std::vector<Route>& routes) const { RouteTable(directory_).Replace(routes); }

void Machine::AddRoute(const Route& route) const { RouteTable(directory_).Add(route); }

std::vector<NetworkAdapter> Machine::NetworkAdapters() const {
  return NetworkAdapterTable(directory_).Read().adapters;
}

void Machine::SetNetworkAdapters(const std::vector<NetworkAdapter>& adapters) const {
  NetworkAdapterTable(directory_).Update([&](NetworkAdapterState& state) { state.adapters = adapters; });
}

CursorState Machine::Cursor() const { return ReadCursor(directory_); }

void Machine::SetCursor(const CursorState& cursor) const { WriteCursor(directory_, cursor); }

void Machine::SetCursorPosition(int32_t x, int32_t y, bool showing) const {
  CursorState cursor = Cursor();
  cursor.x = x;
  cursor.y = y;
  cursor.showing = showing;
  SetCursor(cursor);
  // The display under the cursor sees a pointer update, as a duplication reports it.
  machine::Displays displays(directory_);
  // A display holds the point when left <= x < left + width and top <= y < top + height. For
  // example, a display at left 1920 and 1920 wide gets x = 2000 as 80.
  for (const Display& display : displays.List()) {
    if (x >= display.left && y >= display.top && x - display.left < static_cast<int64_t>(display.width) &&
        y - display.top < static_cast<int64_t>(display.height))
      displays.QueuePointer(display.monitor, x - display.left, y - display.top, showing);
  }
}

void Machine::SetCursorShape(const CursorShape& shape) const {
  CursorState cursor = Cursor();
  cursor.shape = shape;
  // The shape id goes up with each change, so that a reader can tell a new shape from the old one.
  ++cursor.shapeId;
  SetCursor(cursor);
}

}  // namespace machine
