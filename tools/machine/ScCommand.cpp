// sc query, qc, start, stop, delete through the machine's control manager.
#include <machine/MachineDirectory.h>
#include <machine/ServiceManager.h>

#include <iostream>

#include "Console.h"

namespace console {
namespace {

using machine::ServiceManager;

// Masks off the 0x100 bit before matching so a flagged type still resolves, then appends the flag:
// 0x110 gives "WIN32_OWN_PROCESS (interactive)", while a combined value such as 0x30 matches no
// case and reads "UNKNOWN".
std::string TypeText(uint32_t type) {
  std::string text;
  switch (type & ~0x100u) {
    case 0x1: text = "KERNEL_DRIVER"; break;
    case 0x2: text = "FILE_SYSTEM_DRIVER"; break;
    case 0x10: text = "WIN32_OWN_PROCESS"; break;
    case 0x20: text = "WIN32_SHARE_PROCESS"; break;
    default: text = "UNKNOWN"; break;
  }
  if (type & 0x100) text += " (interactive)";
  return text;
}

const char* StateText(uint32_t state) {
  // Indexed directly by the state value, so slot 0 is an empty name: state 4 prints "RUNNING",
  // state 0 prints nothing after the number, and anything from 8 up falls to "UNKNOWN".
  static const char* kStates[] = {"",        "STOPPED",          "START_PENDING", "STOP_PENDING",
                                  "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  return state < 8 ? kStates[state] : "UNKNOWN";
}

std::string Hex(uint32_t value) {
  // "0x", at most eight hex digits of a 32-bit value and the terminator need only 11 characters.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

void PrintStatus(const std::string& name, const machine::ServiceStatus& status, bool withProcess, std::ostream& out) {
  out << "\nSERVICE_NAME: " << name << "\n";
  // The type goes out in hex and the stream is switched back to decimal at once, so the state and
  // exit codes after it print as decimal.
  out << "        TYPE               : " << std::hex << status.serviceType << std::dec << "  "
      << TypeText(status.serviceType) << "\n";
  out << "        STATE              : " << status.currentState << "  " << StateText(status.currentState) << "\n";
  uint32_t accepted = status.controlsAccepted;
  // Bits 1, 2 and 4 of the accepted controls each pick one word of the triple; 5 prints
  // "STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN".
  out << "                                (" << ((accepted & 1) ? "STOPPABLE" : "NOT_STOPPABLE") << ", "
      << ((accepted & 2) ? "PAUSABLE" : "NOT_PAUSABLE") << ", "
      << ((accepted & 4) ? "ACCEPTS_SHUTDOWN" : "IGNORES_SHUTDOWN") << ")\n";
  out << "        WIN32_EXIT_CODE    : " << status.win32ExitCode << "  (" << Hex(status.win32ExitCode) << ")\n";
  out << "        SERVICE_EXIT_CODE  : " << status.serviceSpecificExitCode << "  ("
      << Hex(status.serviceSpecificExitCode) << ")\n";
  out << "        CHECKPOINT         : " << Hex(status.checkPoint) << "\n";
  out << "        WAIT_HINT          : " << Hex(status.waitHint) << "\n";
  if (withProcess) {
    // A stopped service shows PID 0 whatever process id its status still carries.
    out << "        PID                : " << (status.currentState == machine::kServiceStopped ? 0 : status.processId)
        << "\n";
    out << "        FLAGS              :\n";
  }
}

// Returns the code itself as the exit status; main keeps only its low byte, and a code whose low
// byte is 0 becomes 1.
int Failed(const std::string& call, uint32_t code, std::ostream& err) {
  err << "[SC] " << call << " FAILED " << code << ":\n\n" << FailureText(code) << "\n\n";
  return static_cast<int>(code);
}

// queryex adds the process id, as Windows' does.
int Query(const ServiceManager& manager, const Args& args, bool withProcess, std::ostream& out, std::ostream& err) {
  std::vector<std::string> names;
  // With a name, only that service is shown, under the spelling Find stored; without one, every
  // service Active lists.
  if (args.size() > 1) {
    std::string stored;
    uint32_t found = manager.Find(args[1], &stored);
    if (found != 0) return Failed("EnumQueryServicesStatus:OpenService", found, err);
    names.push_back(stored);
  } else {
    uint32_t listed = manager.Active(&names);
    if (listed != 0) return Failed("EnumServicesStatus", listed, err);
  }
  for (const std::string& name : names) {
    machine::ServiceStatus status;
    // A service whose status cannot be read is skipped without a message, and the command still
    // returns 0.
    if (manager.Query(name, &status) == 0) PrintStatus(name, status, withProcess, out);
  }
  out << "\n";
  return 0;
}

int QueryConfig(const ServiceManager& manager, const std::string& name, std::ostream& out, std::ostream& err) {
  machine::ServiceConfig config;
  uint32_t found = manager.GetConfig(name, &config);
  if (found != 0) return Failed("OpenService", found, err);
  // Both tables are indexed by the stored value, guarded by their sizes below: start type 3 reads
  // "DEMAND_START", 5 or more reads "UNKNOWN".
  static const char* kStarts[] = {"BOOT_START", "SYSTEM_START", "AUTO_START", "DEMAND_START", "DISABLED"};
  static const char* kErrors[] = {"IGNORE", "NORMAL", "SEVERE", "CRITICAL"};
  out << "[SC] QueryServiceConfig SUCCESS\n\n";
  out << "SERVICE_NAME: " << config.name << "\n";
  out << "        TYPE               : " << std::hex << config.serviceType << std::dec << "   "
      << TypeText(config.serviceType) << "\n";
  out << "        START_TYPE         : " << config.startType << "   "
      << (config.startType < 5 ? kStarts[config.startType] : "UNKNOWN") << "\n";
  out << "        ERROR_CONTROL      : " << config.errorControl << "   "
      << (config.errorControl < 4 ? kErrors[config.errorControl] : "UNKNOWN") << "\n";
  out << "        BINARY_PATH_NAME   : " << config.binaryPath << "\n";
  out << "        LOAD_ORDER_GROUP   : " << config.loadOrderGroup << "\n";
  out << "        TAG                : " << config.tagId << "\n";
  out << "        DISPLAY_NAME       : " << config.displayName << "\n";
  out << "        DEPENDENCIES       :";
  // Dependencies share one line, each after a space; none leaves the label bare.
  for (const std::string& dependency : config.dependencies) out << " " << dependency;
  out << "\n        SERVICE_START_NAME : " << config.startName << "\n";
  return 0;
}

int Start(const ServiceManager& manager, const Args& args, std::ostream& out, std::ostream& err) {
  std::string stored;
  // Sc has already checked that args[1] exists; everything after it is passed to the service as
  // its start arguments.
  uint32_t found = manager.Find(args[1], &stored);
  if (found != 0) return Failed("OpenService", found, err);
  uint32_t started = manager.Start(stored, Args(args.begin() + 2, args.end()));
  if (started != 0) return Failed("StartService", started, err);
  machine::ServiceStatus status;
  // The status after the start is printed with its process id; the result of this query is not
  // checked.
  manager.Query(stored, &status);
  PrintStatus(stored, status, true, out);
  return 0;
}

int Stop(const ServiceManager& manager, const std::string& name, std::ostream& out, std::ostream& err) {
  std::string stored;
  uint32_t found = manager.Find(name, &stored);
  if (found != 0) return Failed("OpenService", found, err);
  machine::ServiceStatus status;
  // The status the stop control fills in is printed as is, without the PID line.
  uint32_t result = manager.Control(stored, machine::kControlStop, 0, {}, ServiceManager::kProgram, &status);
  if (result != 0) return Failed("ControlService", result, err);
  PrintStatus(stored, status, false, out);
  return 0;
}

int Delete(const ServiceManager& manager, const std::string& name, std::ostream& out, std::ostream& err) {
  std::string stored;
  // Resolving the name first makes a missing service fail as OpenService rather than
  // DeleteService.
  uint32_t found = manager.Find(name, &stored);
  if (found != 0) return Failed("OpenService", found, err);
  uint32_t result = manager.Delete(stored);
  if (result != 0) return Failed("DeleteService", result, err);
  out << "[SC] DeleteService SUCCESS\n";
  return 0;
}

int Usage(std::ostream& err) {
  err << "DESCRIPTION:\n        SC is a command line program used for communicating with the\n"
         "        Service Control Manager and services.\nUSAGE:\n"
         "        sc query [service] | queryex [service] | qc <service> | start <service> [arguments...] |\n"
         "        stop <service> | delete <service>\n";
  return 1;
}

}  // namespace

int Sc(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  ServiceManager manager(machine::MachineDirectory::Current());
  const std::string& verb = args[0];
  // query and queryex take an optional name, so they are dispatched before the check that every
  // other verb has a service name in args[1].
  if (Same(verb, "query")) return Query(manager, args, false, out, err);
  if (Same(verb, "queryex")) return Query(manager, args, true, out, err);
  if (args.size() < 2) return Usage(err);
  if (Same(verb, "qc")) return QueryConfig(manager, args[1], out, err);
  if (Same(verb, "start")) return Start(manager, args, out, err);
  if (Same(verb, "stop")) return Stop(manager, args[1], out, err);
  if (Same(verb, "delete")) return Delete(manager, args[1], out, err);
  return Usage(err);
}

}  // namespace console
