// Debugger output goes to the machine, where tests read it.
#include <windows.h>

#include "shared/TextConversion.h"

#include <machine/DebugOutput.h>
#include <machine/MachineDirectory.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// The machine directory is looked up at most once a second while the variable naming it
// keeps its value: a process that logs much would otherwise check it at every line.
std::string CurrentMachine() {
  static std::mutex* lock = new std::mutex;
  static std::string* named = new std::string;
  static std::string* directory = new std::string;
  static std::chrono::steady_clock::time_point checked;
  const char* value = std::getenv(machine::MachineDirectory::kEnvironmentVariable);
  const std::string now_named = value ? value : "";
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> hold(*lock);
  if (directory->empty() || now_named != *named || now - checked >= std::chrono::seconds(1)) {
    *directory = machine::MachineDirectory::Current();
    *named = now_named;
    checked = now;
  }
  return *directory;
}

}  // namespace

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  machine::DebugOutput(CurrentMachine()).Append(lpOutputString);
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  if (!lpOutputString) return;
  machine::DebugOutput(CurrentMachine()).Append(winapi::ToUtf8(lpOutputString));
}

// The machine's debugger records the output; no debugger is attached to a process.
BOOL WINAPI IsDebuggerPresent() { return FALSE; }
