// Starting a program as a token's user, in the token's session, as a real Linux process.
// The child gets its exact command line (GetCommandLineW) in HALVETOR_COMMAND_LINE, and its
// machine and session in HALVETOR_MACHINE and HALVETOR_SESSION_ID.
#include <windows.h>

#include "shared/PathMapping.h"
#include "shared/StoreFailures.h"
#include "shared/ProcessObject.h"
#include "shared/TextConversion.h"
#include "shared/TokenObject.h"

#include <machine/CommandLine.h>
#include <machine/MachineDirectory.h>
#include <machine/ProcessLauncher.h>
#include <machine/ProcessTable.h>
#include <machine/SessionTable.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Sets the thread's last error and returns FALSE, the failure form of the BOOL calls here.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// "NAME=value" texts of an environment block; entries whose name starts with "=" (the
// per-drive directories) mean nothing to a Linux program.
std::vector<std::string> BlockEntries(LPVOID block, bool wide) {
  std::vector<std::string> entries;
  if (wide) {
    // A block is a run of NUL-terminated entries ended by an empty one, so the loop stops at the
    // first entry that starts with NUL.
    for (auto* entry = static_cast<const WCHAR*>(block); *entry; entry += std::wcslen(entry) + 1)
      if (entry[0] != L'=') entries.push_back(winapi::ToUtf8(entry));
  } else {
    for (auto* entry = static_cast<const char*>(block); *entry; entry += std::strlen(entry) + 1)
      if (entry[0] != '=') entries.push_back(entry);
  }
  return entries;
}

void SetVariable(std::vector<std::string>* environment, const std::string& name, const std::string& value) {
  for (auto it = environment->begin(); it != environment->end();) {
    // Every entry for the name is removed before the new one is appended, so the name appears
    // exactly once; the "=" in the compare keeps "A" from matching "AB=1".
    if (it->compare(0, name.size() + 1, name + "=") == 0) it = environment->erase(it);
    else ++it;
  }
  environment->push_back(name + "=" + value);
}

DWORD SpawnError(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Any other errno from the spawn is reported as ERROR_INVALID_PARAMETER.
    default: return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace

// Checks the arguments and token, resolves the program and working directory to Linux paths,
// builds argv and the environment, spawns the child, then records it in the machine's process
// table before handing out handles.
BOOL WINAPI CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                 LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                 BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                 LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                 LPPROCESS_INFORMATION lpProcessInformation) {
  if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine))
    return Fail(ERROR_INVALID_PARAMETER);
  if (dwCreationFlags & CREATE_SUSPENDED) return Fail(ERROR_NOT_SUPPORTED);
  // With no token handle, the calling process's own token is used.
  std::shared_ptr<winapi::TokenObject> token =
      hToken ? winapi::TokenObject::FromHandle(hToken) : winapi::TokenObject::OfProcess(::getpid());
  if (!token) return FALSE;
  if (token->type != TokenPrimary) return Fail(ERROR_BAD_TOKEN_TYPE);

  std::string commandLine = lpCommandLine ? winapi::ToUtf8(lpCommandLine) : std::string();
  std::string application = lpApplicationName ? winapi::ToUtf8(lpApplicationName) : std::string();
  std::vector<std::string> arguments = machine::CommandLine::Split(commandLine);
  if (application.empty()) {
    // With no application name, the first command-line argument names the program; an empty or
    // missing one counts as a missing file.
    if (arguments.empty() || arguments[0].empty()) return Fail(ERROR_FILE_NOT_FOUND);
    application = arguments[0];
  }
  if (!lpCommandLine) commandLine = machine::CommandLine::Quote(application);

  machine::PathMap paths = winapi::CurrentPathMap();
  std::string executable = paths.ToLinux(application);
  struct stat info;
  if (executable.empty() || ::stat(executable.c_str(), &info) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  // A directory or any other file that is not regular cannot be run.
  if (!S_ISREG(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  std::string directory;
  if (lpCurrentDirectory) {
    directory = winapi::ExistingDirectory(lpCurrentDirectory);
    if (directory.empty()) return Fail(ERROR_DIRECTORY);
  }

  machine::ProcessLauncher::Spec spec;
  spec.executable = executable;
  // argv[0] is the Linux path of the program and the rest are the command-line arguments after the
  // first, so the first is dropped even when an application name was given.
  spec.arguments.push_back(executable);
  if (!arguments.empty()) spec.arguments.insert(spec.arguments.end(), arguments.begin() + 1, arguments.end());
  spec.environment = lpEnvironment ? BlockEntries(lpEnvironment, dwCreationFlags & CREATE_UNICODE_ENVIRONMENT)
                                   : machine::ProcessLauncher::EnvironmentWith({});
  std::string machineDirectory = machine::MachineDirectory::Current();
  // These three are set after the caller's block is read, so they replace any entries of the same
  // names in it.
  SetVariable(&spec.environment, machine::MachineDirectory::kEnvironmentVariable, machineDirectory);
  SetVariable(&spec.environment, machine::SessionTable::kSessionVariable, std::to_string(token->sessionId));
  SetVariable(&spec.environment, "HALVETOR_COMMAND_LINE", commandLine);
  spec.workingDirectory = directory;
  spec.nullInput = false;

  pid_t pid = 0;
  int error = machine::ProcessLauncher::Spawn(spec, &pid);
  if (error != 0) return Fail(SpawnError(error));
  auto process = winapi::ProcessObject::ForChild(pid);
  try {
    // The child is already running here; if the table cannot take it, it is killed rather than
    // left unlisted.
    machine::ProcessTable(machineDirectory)
        .Add({static_cast<uint32_t>(pid), static_cast<uint32_t>(::getpid()), 0, token->sessionId,
              paths.FullWindowsPath(application), token->user});
  } catch (...) {
    // A process the machine cannot list would be started again by anyone who looks for it.
    ::kill(pid, SIGKILL);
    return winapi::FailWithCurrentFailure();
  }
  lpProcessInformation->hProcess = winapi::InsertHandle(process);
  lpProcessInformation->hThread = winapi::InsertHandle(process);  // the primary thread ends with it
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  // The thread id is the process id too, matching hThread's use of the process object.
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}
