// machine: Windows' commands over the simulated machine (HALVETOR_MACHINE or the default).
#include <machine/StateFile.h>

#include <iostream>
#include <stdexcept>

#include "Console.h"

namespace {

const char kUsage[] =
    "usage: machine COMMAND ...   on the machine of HALVETOR_MACHINE or the default one\n\n"
    "  reg query KEY [/v NAME | /ve] [/s]\n"
    "  reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  sc query [NAME] | sc queryex [NAME] | sc qc NAME | sc start NAME [ARGS] | sc stop NAME | sc delete NAME\n"
    "  route print | route add DEST mask MASK GATEWAY [metric N] [if N]\n"
    "  route change DEST mask MASK GATEWAY [metric N] [if N] | route delete DEST [mask MASK] [GATEWAY]\n"
    "  query session | logon USER [SESSION] | logoff [SESSION]\n"
    "  netsh advfirewall firewall show|add|delete rule name=NAME ...\n"
    "  netsh advfirewall show|set allprofiles|currentprofile|domainprofile|privateprofile|publicprofile state [on|off]\n"
    "  ver | ver set MAJOR.MINOR.BUILD [workstation|server] [\"Service Pack N\"] | systeminfo\n"
    "  type C:\\PATH\n"
    "  pnputil /enum-devices [/connected | /disconnected]\n"
    "  tasklist\n";

// A usage error exits with 2, as the other tools do; the commands keep Windows' own codes.
int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "/?") {
    std::cout << kUsage;
    return 0;
  }
  console::Args args(argv + 2, argv + argc);
  using Command = int (*)(const console::Args&, std::ostream&, std::ostream&);
  const struct {
    const char* name;
    Command run;
  } kCommands[] = {{"reg", console::Reg},       {"sc", console::Sc},
                   {"route", console::Route},   {"query", console::QuerySession},
                   {"logon", console::Logon},   {"logoff", console::Logoff},
                   {"netsh", console::Netsh},   {"ver", console::Ver},
                   {"systeminfo", console::SystemInfo}, {"type", console::Type},
                   {"pnputil", console::PnpUtil},
                   {"tasklist", console::Tasklist}};
  for (const auto& entry : kCommands) {
    if (!console::Same(command, entry.name)) continue;
    try {
      // Windows' codes go beyond what a Linux exit status holds; a failure stays non-zero.
      int code = entry.run(args, std::cout, std::cerr);
      return code == 0 ? 0 : (code & 0xFF) != 0 ? code & 0xFF : 1;
    } catch (const machine::StoreError& error) {
      // A store that cannot be read or written: the error names its file.
      std::cerr << "ERROR: " << error.what() << "\n";
      return (error.Code() & 0xFF) != 0 ? static_cast<int>(error.Code() & 0xFF) : 1;
    } catch (const std::exception& error) {
      std::cerr << "ERROR: " << error.what() << "\n";
      return 1;
    }
  }
  std::cerr << "'" << command << "' is not recognized as a command of this machine.\n\n";
  return Usage();
}
