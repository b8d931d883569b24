// Debugger output goes to the machine, where tests read it.
#include <windows.h>

#include "shared/TextConversion.h"

#include <machine/DebugOutput.h>
#include <machine/MachineDirectory.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The machine directory is looked up at most once a second while the variable naming it
// keeps its value: a process that logs much would otherwise check it at every line.
void SendToDebugger(std::string_view text) {
  static std::mutex* lock = new std::mutex;
  static std::string* named = new std::string;
  static auto* output = new std::optional<machine::DebugOutput>;
  static std::chrono::steady_clock::time_point checked;
  const char* value = std::getenv(machine::MachineDirectory::kEnvironmentVariable);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> hold(*lock);
  if (!*output || *named != (value ? value : "") || now - checked >= std::chrono::seconds(1)) {
    output->emplace(machine::MachineDirectory::Current());
    *named = value ? value : "";
    checked = now;
  }
  (*output)->Append(text);
}

}  // namespace

// The call has no failure to report: output that the machine cannot take is dropped, as it is
// where no debugger listens, and nothing is thrown into the caller.
void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  try {
    SendToDebugger(lpOutputString);
  } catch (...) {
  }
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  if (!lpOutputString) return;
  try {
    SendToDebugger(winapi::ToUtf8(lpOutputString));
  } catch (...) {
  }
}

// The machine's debugger records the output; no debugger is attached to a process.
BOOL WINAPI IsDebuggerPresent() { return FALSE; }
