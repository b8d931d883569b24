#pragma once
// Where the machine of a process lives: the directory named by HALVETOR_MACHINE, or the
// embedded default when the variable is unset. The layout is created on first use.
#include <string>

namespace machine {

class MachineDirectory {
 public:
  static constexpr const char* kEnvironmentVariable = "HALVETOR_MACHINE";

  // The absolute directory of the current machine, ready for use.
  static std::string Current();
  // ~/.halvetor/machine, or /tmp/halvetor-machine-<uid> without a usable home.
  static std::string Default();
  // Makes the directory absolute and creates its layout (drive_c with C:\Windows\System32).
  static std::string Prepare(const std::string& directory);
};

}  // namespace machine
