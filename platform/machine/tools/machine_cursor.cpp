// Shows and moves the mouse cursor of the machine named by HALVETOR_MACHINE (or the default):
//   machine_cursor show              prints the position, whether it shows, and its shape
//   machine_cursor move <x> <y> [hidden]
//   machine_cursor shape arrow|mono|lowcolor
// Positions are desktop coordinates.
#include <machine/Machine.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ToolMain.h"

namespace {

// The usage on standard error, as a usage error (2), or on standard output when asked for.
int Usage(FILE* to = stderr) {
  std::fprintf(to, "usage: machine_cursor show | move X Y [hidden] | shape arrow|mono|lowcolor\n");
  return to == stderr ? 2 : 0;
}

bool Number(const char* text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end && end != text && *end == '\0';
}

// A 32 x 32 monochrome square: white with a black frame, transparent around it.
machine::CursorShape MonoSquare() {
  std::vector<bool> andBits(32 * 32, true), xorBits(32 * 32, false);
  for (int y = 4; y < 28; ++y)
    for (int x = 4; x < 28; ++x) {
      andBits[static_cast<size_t>(y * 32 + x)] = false;
      xorBits[static_cast<size_t>(y * 32 + x)] = x > 5 && x < 26 && y > 5 && y < 26;
    }
  return machine::CursorShape::Mono(32, 32, 16, 16, andBits, xorBits);
}

int Run(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") return Usage(stdout);
  machine::Machine current = machine::Machine::Current();
  std::string command = argv[1];
  if (command == "show" && argc == 2) {
    machine::CursorState cursor = current.Cursor();
    const machine::CursorShape& shape = cursor.shape;
    std::printf("(%d, %d) %s, %d x %d, hot spot (%u, %u), %s\n", cursor.x, cursor.y,
                cursor.showing ? "showing" : "hidden", shape.width, shape.height, shape.hotspotX, shape.hotspotY,
                shape.Monochrome() ? "monochrome" : (std::to_string(shape.colorBitsPerPixel) + " bits").c_str());
    return 0;
  }
  long x = 0, y = 0;
  if (command == "move" && (argc == 4 || argc == 5) && Number(argv[2], &x) && Number(argv[3], &y)) {
    bool hidden = argc == 5 && std::string(argv[4]) == "hidden";
    if (argc == 5 && !hidden) return Usage();
    current.SetCursorPosition(static_cast<int32_t>(x), static_cast<int32_t>(y), !hidden);
    return 0;
  }
  if (command == "shape" && argc == 3) {
    std::string kind = argv[2];
    if (kind == "arrow") {
      current.SetCursorShape(machine::CursorShape::Arrow());
    } else if (kind == "mono") {
      current.SetCursorShape(MonoSquare());
    } else if (kind == "lowcolor") {
      current.SetCursorShape(machine::CursorShape::LowColor(32, 32, 24));
    } else {
      return Usage();
    }
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  return machine_tools::RunTool("machine_cursor", [&] { return Run(argc, argv); });
}
