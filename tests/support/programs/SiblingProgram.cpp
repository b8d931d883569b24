// A program that the service starts in the user's session, built under the names the tests
// need ("Receiver.exe", "VantrelDetector.exe"). Each start appends one line to
// C:\sibling-starts.log of its machine:
//   <executable>|<pid>|<session>|<command line>|<current directory>|<USERNAME>|<SIBLING_MARK>
// With "/x" in its command line it ends as soon as C:\sibling-hold does not exist (at once
// when the test made none); with "/exit N" it ends with exit code N; otherwise it runs until
// it is ended.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string narrow(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr);
  return narrow;
}

std::wstring ExecutableName() {
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring whole = path;
  return whole.substr(whole.find_last_of(L'\\') + 1);
}

std::wstring Variable(const char* name) {
  WCHAR value[256] = {};
  std::wstring wide(name, name + std::strlen(name));
  DWORD length = GetEnvironmentVariableW(wide.c_str(), value, 256);
  return length > 0 && length < 256 ? std::wstring(value, length) : std::wstring();
}

void Record() {
  DWORD session = 0xFFFFFFFF;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  WCHAR directory[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, directory);
  std::string line = Utf8(ExecutableName()) + "|" + std::to_string(GetCurrentProcessId()) + "|" +
                     std::to_string(session) + "|" + Utf8(GetCommandLineW()) + "|" + Utf8(directory) + "|" +
                     Utf8(Variable("USERNAME")) + "|" + Utf8(Variable("SIBLING_MARK")) + "\n";
  HANDLE log = CreateFileW(L"C:\\sibling-starts.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  Record();
  std::wstring commandLine = GetCommandLineW();
  if (commandLine.find(L"/x") != std::wstring::npos) {
    while (GetFileAttributesW(L"C:\\sibling-hold") != INVALID_FILE_ATTRIBUTES) Sleep(10);
    return 0;
  }
  for (int i = 1; i + 1 < argc; ++i)
    if (std::wcscmp(argv[i], L"/exit") == 0) return static_cast<int>(std::wcstol(argv[i + 1], nullptr, 10));
  for (;;) Sleep(1000);
}
