// Sets up the machine for a capture, through its control API, as a user would on Windows in
// the display settings or with the mouse:
//   capture_setup hdr on|off       high-dynamic-range mode of the first display
//   capture_setup cursor X Y       moves the mouse cursor (desktop coordinates)
#include <machine/Displays.h>
#include <machine/Machine.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const uint64_t monitor = machine::Displays::kFirstMonitor;
  if (argc == 3 && std::strcmp(argv[1], "hdr") == 0) {
    bool on = std::strcmp(argv[2], "on") == 0;
    if (!on && std::strcmp(argv[2], "off") != 0) return std::fprintf(stderr, "hdr on|off\n"), 2;
    if (!machine::Displays::Current().SetHighDynamicRange(monitor, on))
      return std::fprintf(stderr, "the machine has no first display\n"), 1;
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "cursor") == 0) {
    machine::Machine::Current().SetCursorPosition(std::atoi(argv[2]), std::atoi(argv[3]));
    return 0;
  }
  std::fprintf(stderr, "usage: capture_setup hdr on|off | cursor X Y\n");
  return 2;
}
