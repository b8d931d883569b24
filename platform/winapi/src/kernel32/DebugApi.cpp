// Debugger output goes to the machine, where tests read it.
#include <windows.h>

#include "shared/TextConversion.h"

#include <machine/DebugOutput.h>
#include <machine/MachineDirectory.h>

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  machine::DebugOutput(machine::MachineDirectory::Current()).Append(lpOutputString);
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  if (!lpOutputString) return;
  machine::DebugOutput(machine::MachineDirectory::Current()).Append(winapi::ToUtf8(lpOutputString));
}

// The machine's debugger records the output; no debugger is attached to a process.
BOOL WINAPI IsDebuggerPresent() { return FALSE; }
