// Processes of the machine: opening them, their exit codes and sessions.
#include <windows.h>

#include "shared/StoreFailures.h"
#include "shared/ProcessObject.h"
#include "shared/TextConversion.h"

#include <machine/MachineDirectory.h>
#include <machine/ProcessTable.h>
#include <machine/SessionTable.h>

#include <unistd.h>

using winapi::ProcessObject;

// Returns the constant -1 pseudo-handle, which stands for the current process rather than for an
// entry in the handle table.
HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId) {
  // Id 0 is refused before any lookup. It and any id that ProcessObject::Open cannot open both
  // fail with ERROR_INVALID_PARAMETER.
  auto process = dwProcessId == 0 ? nullptr : ProcessObject::Open(static_cast<pid_t>(dwProcessId));
  if (!process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return winapi::InsertHandle(process);
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto process = ProcessObject::FromHandle(hProcess);
  if (!process) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = process->ExitCode();
  return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto process = ProcessObject::FromHandle(hProcess);
  if (!process) return FALSE;
  // A failed Terminate is taken to mean the process has already ended.
  if (!process->Terminate(uExitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);  // it has ended already
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId) try {
  if (!pSessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string directory = machine::MachineDirectory::Current();
  machine::ProcessEntry entry;
  // A process in the machine's process table gets its recorded session. Only when it is absent
  // there is the session table asked about the Linux process.
  if (machine::ProcessTable(directory).Find(dwProcessId, &entry)) {
    *pSessionId = entry.sessionId;
    return TRUE;
  }
  uint32_t session = machine::SessionTable(directory).ProcessSessionId(static_cast<pid_t>(dwProcessId));
  // Id 0 fails only when the process table has no entry for it.
  if (dwProcessId == 0 || session == machine::SessionTable::kNoSession) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pSessionId = session;
  return TRUE;
} catch (...) {
  // Any exception from the tables becomes a last error and FALSE through FailWithCurrentFailure.
  return winapi::FailWithCurrentFailure();
}

// Exported by kernel32 on Windows, declared by winbase.h.
DWORD WINAPI WTSGetActiveConsoleSessionId() try {
  return machine::SessionTable(machine::MachineDirectory::Current()).ConsoleSessionId();
} catch (...) {
  return 0xFFFFFFFF;  // no session can be named
}

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  // A fixed Windows path, whatever the Linux layout.
  return winapi::CopyOut(L"C:\\Windows\\System32", lpBuffer, uSize);
}

BOOL WINAPI WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut) {
  // No program of the machine serves a named pipe.
  SetLastError(lpNamedPipeName ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
  return FALSE;
}
