// type: a file of the machine by its Windows path.
#include <machine/Machine.h>

#include <fstream>
#include <iostream>

#include "Console.h"

namespace console {

int Type(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "The syntax of the command is incorrect.\n";
    return 1;
  }
  std::ifstream file(machine::Machine::Current().LinuxPath(args[0]), std::ios::binary);
  if (!file) {
    err << "The system cannot find the file specified.\n";
    return 1;
  }
  out << file.rdbuf();
  return 0;
}

}  // namespace console
