// tasklist: the processes of the machine, as Windows lists them, with their users.
#include <machine/Machine.h>
#include <machine/ProcessTable.h>

#include <cstdio>
#include <map>
#include <ostream>

#include "Console.h"

namespace console {

int Tasklist(const Args& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    err << "usage: tasklist\n";
    return 1;
  }
  machine::Machine machine = machine::Machine::Current();
  std::map<uint32_t, std::string> stations;
  // Maps each session id to its window station; a process in an unlisted session gets an empty
  // station, since operator[] inserts one.
  for (const machine::Session& s : machine.Sessions()) stations[s.id] = s.windowStation;
  out << "\nImage Name                     PID Session Name        Session#  User Name\n"
         "========================= ======== ================ =========== ==========\n";
  for (const machine::ProcessEntry& p : machine.Processes()) {
    char line[512];
    // The precisions in %-25.25s and %-16.16s cut image and station names to their column widths
    // so the columns stay aligned; the user name comes last and is not cut.
    std::snprintf(line, sizeof line, "%-25.25s %8u %-16.16s %11u  %s\n",
                  machine::ProcessTable::FileName(p.imagePath).c_str(), p.pid, stations[p.sessionId].c_str(),
                  p.sessionId, p.user.c_str());
    out << line;
  }
  return 0;
}

}  // namespace console
