// On Windows: the scratch folder is a new one in the temporary folder.
#include "ApiTest.h"

#include <shellapi.h>

#include <string>

namespace api_test {

// Windows is the real system under test here, so each helper that skips "off the layer" takes its
// skip in this build.
bool OnLayer() { return false; }

// Holds nothing on Windows: the folder itself is the only resource, and the destructor removes it
// by its path.
struct Scratch::Place {};

namespace {

// Drops the trailing backslash of the temporary folder so that Path() and operator/ each add
// exactly one separator. A name that already exists moves the counter on until CreateDirectoryW
// succeeds; any other failure gives back the temporary folder itself.
std::wstring MakeFolder() {
  WCHAR temp[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, temp);
  std::wstring base(temp, length);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  // Seeding from the process id and the tick count lets parallel test processes start at different
  // names. The unsigned counter wraps rather than overflowing.
  for (unsigned n = GetCurrentProcessId() * 7919u + GetTickCount();; ++n) {
    std::wstring path = base + L"\\api-test-" + std::to_wstring(n);
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return base;
  }
}

}  // namespace

Scratch::Scratch() : path_(MakeFolder()) {}

int RunBesideTests(const std::wstring& program, const std::wstring& arguments) {
  WCHAR self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, length);
  // Keeps the trailing backslash, so the program name joins directly. With no backslash at all,
  // npos + 1 wraps to 0 and the whole string is erased.
  folder.erase(folder.find_last_of(L'\\') + 1);
  std::wstring command = L"\"" + folder + program + L".exe\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets the writable buffer of a non-const
  // string.
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  // Stays -1 if GetExitCodeProcess fails.
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

Scratch::~Scratch() {
  // A double-terminated list, as the shell wants it.
  std::wstring from = path_ + L'\0';
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NO_UI;
  SHFileOperationW(&operation);
}

}  // namespace api_test
