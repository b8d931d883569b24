// query session, and the machine's own logon and logoff (Windows has no command for a logon).
#include <machine/Machine.h>

#include <cstdio>
#include <iostream>

#include "Console.h"

namespace console {
namespace {

const char* StateText(uint32_t state) {
  // Indexed by the state value: 0 is "Active", 4 is "Disc", and 10 or more reads "Unknown".
  static const char* kStates[] = {"Active", "Conn", "ConnQ", "Shadow", "Disc", "Idle", "Listen", "Reset", "Down", "Init"};
  return state < 10 ? kStates[state] : "Unknown";
}

std::string Lower(std::string text) {
  // Each char goes through unsigned char before tolower, since a negative char value passed to
  // tolower is undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int QuerySession(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || !Same(args[0], "session")) {
    err << "Invalid parameter(s)\nQUERY { SESSION }\n";
    return 1;
  }
  machine::Machine machine = machine::Machine::Current();
  uint32_t console = machine.ActiveConsoleSessionId();
  out << " SESSIONNAME       USERNAME                 ID  STATE   TYPE        DEVICE\n";
  for (const machine::Session& session : machine.Sessions()) {
    char line[128];
    // The console session gets a leading '>'; the widths are minimums, so a longer station or user
    // name pushes later columns right, and a line past 127 characters is cut by snprintf.
    std::snprintf(line, sizeof line, "%c%-18s%-22s%5u  %-7s\n", session.id == console ? '>' : ' ',
                  Lower(session.windowStation).c_str(), session.user.c_str(), session.id, StateText(session.state));
    out << line;
  }
  return 0;
}

int Logon(const Args& args, std::ostream& out, std::ostream& err) {
  uint32_t session = 1;
  // The session stays 1 unless a second argument parses; an empty user, an unparsable session or a
  // third argument all give the usage text.
  if (args.empty() || args[0].empty() || (args.size() > 1 && !ParseNumber(args[1], &session)) || args.size() > 2) {
    err << "usage: logon USER [SESSION]   (SESSION 1, the console, by default)\n";
    return 1;
  }
  if (session == 0) {
    err << "Session 0 is the services' session; nobody logs on there.\n";
    return 1;
  }
  machine::Machine machine = machine::Machine::Current();
  machine.Logon(session, args[0]);
  // A logon starts the user's shell, as Windows does.
  uint32_t shell = machine.StartExplorer(session);
  out << args[0] << " is logged on in session " << session << "; explorer.exe runs as process " << shell << ".\n";
  // A process id of 0 from StartExplorer is taken as the shell not starting, so the command fails
  // even though the logon was made.
  return shell != 0 ? 0 : 1;
}

int Logoff(const Args& args, std::ostream& out, std::ostream& err) {
  machine::Machine machine = machine::Machine::Current();
  uint32_t session = machine.ActiveConsoleSessionId();
  // The console session is the default, and a given number replaces it.
  if (args.size() > 1 || (args.size() == 1 && !ParseNumber(args[0], &session))) {
    err << "usage: logoff [SESSION]\n";
    return 1;
  }
  bool known = false, someone = false;
  for (const machine::Session& s : machine.Sessions())
    if (s.id == session) known = true, someone = !s.user.empty();
  if (!known || !someone) {
    err << "Could not log off session ID " << session << ": nobody is logged on there.\n";
    return 1;
  }
  machine.Logoff(session);
  return 0;
}

}  // namespace console
