// Shows and changes the displays of the machine named by HALVETOR_MACHINE (or the default):
//   machine_displays list
//   machine_displays hdr <display> on|off
//   machine_displays mode <display> <width> <height>
//   machine_displays show <display> <picture.png>
//   machine_displays pointer <display> <x> <y> [hidden]
//   machine_displays save <display> <picture.png>
// <display> is a number counted from 1 in the order of "list".
#include <machine/Displays.h>
#include <machine/Png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ToolMain.h"

namespace {

// The usage on standard error, as a usage error (2), or on standard output when asked for.
int Usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: machine_displays list | hdr N on|off | mode N W H | show N file.png | pointer N X Y [hidden]"
               " | save N file.png\n");
  return to == stderr ? 2 : 0;
}

// True only when the whole text is a decimal number: "12" passes, while "12x" and "" do not.
bool Number(const char* text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end && end != text && *end == '\0';
}

// Casts each wide code unit to char, so device names come out unchanged only when they are ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

int Run(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "--help" || command == "-h") return Usage(stdout);
  // Unknown commands get the usage before Displays::Current is called.
  if (command != "list" && command != "hdr" && command != "mode" && command != "show" && command != "pointer" &&
      command != "save")
    return Usage();
  machine::Displays displays = machine::Displays::Current();
  // Display numbers in every command index this list, so they match the output of "list" as long
  // as the displays do not change in between.
  std::vector<machine::Display> list = displays.List();
  if (command == "list") {
    for (size_t i = 0; i < list.size(); ++i) {
      const machine::Display& d = list[i];
      // The format shown follows HighDynamicRange: 16-bit float channels when it is on and 8-bit
      // BGRA otherwise. Detached displays are marked.
      std::printf("%zu %s monitor=0x%llx at %d,%d %ux%u %s%s\n", i + 1, Narrow(d.deviceName).c_str(),
                  static_cast<unsigned long long>(d.monitor), d.left, d.top, d.width, d.height,
                  d.HighDynamicRange() ? "R16G16B16A16_FLOAT" : "B8G8R8A8_UNORM", d.attached ? "" : " detached");
    }
    return 0;
  }
  long index = 0;
  // Counted from 1: with two displays, "0", "-1" and "3" each give "no display ..." and exit
  // status 2. A missing argument prints "given" in their place.
  if (argc < 3 || !Number(argv[2], &index) || index < 1 || static_cast<size_t>(index) > list.size()) {
    std::fprintf(stderr, "machine_displays: no display %s\n", argc < 3 ? "given" : argv[2]);
    return 2;
  }
  // From here on the display is named by its monitor handle, not by its position in the list.
  uint64_t monitor = list[index - 1].monitor;
  std::string error;
  if (command == "hdr" && argc == 4) {
    std::string state = argv[3];
    if (state != "on" && state != "off") return Usage();
    if (displays.SetHighDynamicRange(monitor, state == "on")) return 0;
    std::fprintf(stderr, "machine_displays: display %ld refused the mode change\n", index);
    return 1;
  }
  if (command == "mode" && argc == 5) {
    long width, height;
    if (!Number(argv[3], &width) || !Number(argv[4], &height) || width <= 0 || height <= 0) return Usage();
    // Only the size changes; the display's current format is passed back unchanged.
    if (!displays.SetMode(monitor, static_cast<uint32_t>(width), static_cast<uint32_t>(height), list[index - 1].format)) {
      std::fprintf(stderr, "machine_displays: unsupported mode\n");
      return 1;
    }
    return 0;
  }
  if (command == "show" && argc == 4) {
    if (displays.QueuePng(monitor, argv[3], &error)) return 0;
    std::fprintf(stderr, "machine_displays: %s\n", error.c_str());
    return 1;
  }
  if (command == "pointer" && (argc == 5 || argc == 6)) {
    long x, y;
    if (!Number(argv[3], &x) || !Number(argv[4], &y)) return Usage();
    // Only the exact word "hidden" hides the pointer; any other fifth word leaves it visible.
    bool visible = !(argc == 6 && std::string(argv[5]) == "hidden");
    // A false result is reported as the display having gone.
    if (displays.QueuePointer(monitor, static_cast<int32_t>(x), static_cast<int32_t>(y), visible)) return 0;
    std::fprintf(stderr, "machine_displays: display %ld is gone\n", index);
    return 1;
  }
  if (command == "save" && argc == 4) {
    auto picture = displays.CurrentPicture(monitor);
    if (picture && machine::WritePng(argv[3], *picture, &error)) return 0;
    // When the picture is empty, WritePng never runs and error stays empty, so a fixed message is
    // printed instead.
    std::fprintf(stderr, "machine_displays: %s\n", picture ? error.c_str() : "cannot read the display");
    return 1;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  // RunTool turns any exception into one line on standard error and exit status 1.
  return machine_tools::RunTool("machine_displays", [&] { return Run(argc, argv); });
}
