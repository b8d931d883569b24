// The control API of the simulated machine from a shell, for trying the system by hand on
// the machine named by HALVETOR_MACHINE (or the embedded default):
//   halvetor-machine logon <session> <user>    logs the user on and starts the session's shell
//   halvetor-machine logoff <session>          logs the session's user off
//   halvetor-machine sessions                  lists the sessions
//   halvetor-machine processes                 lists the processes of the machine
//   halvetor-machine reg-set <key> <value>     sets a REG_SZ value (key from its root, as
//                                              "HKLM\\SOFTWARE\\...") to the first line of
//                                              standard input, which keeps it off the command line
#include <machine/Machine.h>
#include <machine/Registry.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int Usage() {
  std::cerr << "usage: halvetor-machine logon <session> <user> | logoff <session> | sessions | processes |\n"
               "                        reg-set <key path> <value name>  (the text on standard input)\n";
  return 2;
}

uint32_t SessionId(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  machine::Machine machine = machine::Machine::Current();
  if (command == "logon" && argc == 4) {
    machine.Logon(SessionId(argv[2]), argv[3]);
    uint32_t shell = machine.StartExplorer(SessionId(argv[2]));
    std::cout << argv[3] << " is logged on in session " << argv[2] << "; explorer.exe runs as process " << shell
              << "\n";
    return shell ? 0 : 1;
  }
  if (command == "logoff" && argc == 3) {
    machine.Logoff(SessionId(argv[2]));
    return 0;
  }
  if (command == "sessions" && argc == 2) {
    for (const machine::Session& s : machine.Sessions())
      std::cout << s.id << "  " << s.windowStation << "  state " << s.state << "  " << (s.user.empty() ? "-" : s.user)
                << "\n";
    return 0;
  }
  if (command == "processes" && argc == 2) {
    std::printf("%8s %8s  %-10s %s\n", "pid", "session", "user", "image");
    for (const machine::ProcessEntry& p : machine.Processes())
      std::printf("%8u %8u  %-10s %s\n", p.pid, p.sessionId, p.user.c_str(), p.imagePath.c_str());
    return 0;
  }
  if (command == "reg-set" && argc == 4) {
    std::string text;
    if (!std::getline(std::cin, text)) return Usage();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    machine::Registry(machine.Directory()).SetString(argv[2], argv[3], text);
    return 0;
  }
  return Usage();
}
