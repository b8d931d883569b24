/*
 * Collects Win32 helpers for the service: session and process queries, the AppData path,
 * wide-to-narrow text conversion, folder copying, and starting or stopping the SharedAccess and
 * ALG services. CreateProcessThroughExecPipe builds a request as a 148-byte head of little-endian
 * words whose offsets point at UTF-16 strings packed after it. It sends the request over the
 * session's execution pipe and reads a 28-byte reply carrying success, error code and ids.
 * g_launchMutex is shared with the service code, which serializes its launches with it.
 */
#include "SessionHelpers.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <locale>
#include <stdexcept>
#include <vector>

CMutex g_launchMutex;
CMutex g_spareLaunchMutex;

DWORD GetProcessSessionId(DWORD processId) {
  DWORD sessionId = 0;
  // Returns 0xFFFFFFFF on failure, since 0 is itself a valid session.
  return ProcessIdToSessionId(processId, &sessionId) ? sessionId : 0xFFFFFFFF;
}

std::wstring GetAppDataSubFolder(const std::wstring& subFolder) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::wstring();
  WCHAR buffer[260] = {};
  // One WCHAR is held back so that a stored value without a terminator still ends in the zeroed
  // buffer.
  DWORD bytes = sizeof(buffer) - sizeof(WCHAR);
  DWORD type = 0;
  LSTATUS status = RegQueryValueExW(key, L"AppData", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::wstring();
  // Yields "<AppData>\<subFolder>" for the account HKEY_CURRENT_USER maps to, or an empty string
  // when the key or value is missing.
  return std::wstring(buffer) + L"\\" + subFolder;
}

std::string WideToNarrow(const std::wstring& text) {
  std::locale locale;
  try {
    // The environment's locale is used when it exists; otherwise the classic locale already
    // constructed stays in place.
    locale = std::locale("");
  } catch (const std::runtime_error&) {
    // A locale the environment names but the system lacks: the classic one serves.
  }
  using Conversion = std::codecvt<wchar_t, char, std::mbstate_t>;
  const Conversion& conversion = std::use_facet<Conversion>(locale);
  // Sized for the worst case: each wide character takes at most max_length bytes.
  std::vector<char> buffer(text.size() * static_cast<size_t>(conversion.max_length()) + 1);
  std::mbstate_t state{};
  const wchar_t* nextIn = nullptr;
  char* nextOut = nullptr;
  Conversion::result result = conversion.out(state, text.data(), text.data() + text.size(), nextIn, buffer.data(),
                                             buffer.data() + buffer.size(), nextOut);
  // noconv copies each wide character by truncating it to a char.
  if (result == Conversion::noconv) return std::string(text.begin(), text.end());
  // A partial conversion or an error yields an empty string, never a cut one.
  if (result != Conversion::ok) return std::string();
  return std::string(buffer.data(), nextOut);
}

int GetSessionConnectState(DWORD sessionId) {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, sessionId, WTSConnectState, &buffer, &bytes))
    return -1;
  int state = -1;
  // The returned buffer is checked for length before its first DWORD is copied out.
  if (buffer && bytes >= sizeof(DWORD)) {
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof value);
    state = static_cast<int>(value);
  }
  WTSFreeMemory(buffer);
  return state;
}

bool IsAnySessionConnectQuery() {
  PWTS_SESSION_INFOW sessions = nullptr;
  DWORD count = 0;
  // A failed enumeration reads as "no session waiting for a connection".
  if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) return false;
  bool found = false;
  for (DWORD i = 0; i < count && !found; ++i) found = sessions[i].State == WTSConnectQuery;
  WTSFreeMemory(sessions);
  return found;
}

bool CopyFolderContents(const std::wstring& source, const std::wstring& destination) {
  const size_t kPathChars = 260;
  // Both lists end with two terminators.
  WCHAR from[kPathChars + 1] = {};
  WCHAR to[kPathChars + 1] = {};
  // The arrays are zeroed and swprintf writes at most 259 characters with the terminator, so at
  // least two zeros follow the text, forming the double-terminated lists SHFileOperationW needs;
  // "source\*" copies the contents, not the folder.
  std::swprintf(from, kPathChars - 1, L"%ls\\*", source.c_str());
  std::swprintf(to, kPathChars - 1, L"%ls", destination.c_str());
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_COPY;
  operation.pFrom = from;
  operation.pTo = to;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  // Runs without confirmation or error UI; true only when the operation returns 0.
  return SHFileOperationW(&operation) == 0;
}

namespace {

const DWORD kRequestCapacity = 8192;
// The head is 37 words; only the ten named in HeadField are written, and the rest stays zero.
const DWORD kRequestHeadSize = 148;
const DWORD kReplySize = 28;
// A busy pipe is waited on for up to 30 s.
const DWORD kPipeWaitMs = 30000;
const DWORD kReplyDelayMs = 250;
// When the new process cannot be opened, the call pauses this long before reporting success.
const DWORD kNoProcessDelayMs = 5000;
// Fields of the request's head, as 32-bit little-endian words.
enum HeadField {
  // Each field's byte offset is its index times 4, so kHeadCommandLine (4) lives at bytes 16–19.
  kHeadSize, kHeadSessionId, kHeadCreationFlags, kHeadApplication, kHeadCommandLine, kHeadDirectory,
  kHeadDesktop, kHeadEnvironment, kHeadEnvironmentSize, kHeadRequesterId,
};

void PutWord(unsigned char* at, DWORD value) {
  // Writes little-endian, so 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

DWORD GetWord(const unsigned char* at) {
  return static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 | static_cast<DWORD>(at[2]) << 16 |
         static_cast<DWORD>(at[3]) << 24;
}

// The session's execution pipe: from the window-station query when "winsta.dll" offers it.
std::wstring ExecPipeName(DWORD sessionId) {
  typedef BOOLEAN(WINAPI * QueryInformation)(HANDLE, ULONG, int, PVOID, ULONG, PULONG);
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  std::wstring name;
  if (HMODULE winsta = LoadLibraryW((std::wstring(system) + L"\\winsta.dll").c_str())) {
    auto query = reinterpret_cast<QueryInformation>(
        reinterpret_cast<void (*)()>(GetProcAddress(winsta, "WinStationQueryInformationW")));
    WCHAR buffer[260] = {};
    ULONG returned = 0;
    // Any failure (library, export or query) leaves the name empty, which selects the fallback
    // below.
    if (query && query(nullptr, sessionId, 33, buffer, sizeof buffer, &returned)) name = buffer;
    FreeLibrary(winsta);
  }
  if (name.empty()) {
    WCHAR fallback[128];
    // Session 1, for example, gives "\\.\Pipe\TerminalServer\SystemExecSrvr\1".
    std::swprintf(fallback, 128, L"\\\\.\\Pipe\\TerminalServer\\SystemExecSrvr\\%d", static_cast<int>(sessionId));
    name = fallback;
  }
  return name;
}

HANDLE OpenExecPipe(const std::wstring& name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    // Only ERROR_PIPE_BUSY leads to a wait and a second attempt; any other error gives up at once.
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), kPipeWaitMs)) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

// Writes text as UTF-16LE with its terminator at *used, and a null text as an empty string. With
// used 148, "ab" takes 6 bytes, leaving used 154. On overflow it returns false and writes nothing.
bool AppendRequestString(unsigned char* request, DWORD capacity, DWORD* used, LPCWSTR text) {
  size_t length = text ? std::wcslen(text) : 0;
  DWORD bytes = static_cast<DWORD>((length + 1) * 2);
  if (*used + bytes > capacity) return false;
  for (size_t i = 0; i <= length; ++i) {
    WCHAR unit = i < length ? text[i] : L'\0';
    request[*used + 2 * i] = static_cast<unsigned char>(unit & 0xFF);
    request[*used + 2 * i + 1] = static_cast<unsigned char>((unit >> 8) & 0xFF);
  }
  *used += bytes;
  return true;
}

BOOL CreateProcessThroughExecPipe(DWORD sessionId, LPCWSTR applicationName, LPWSTR commandLine,
                                  DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                  LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation) {
  std::vector<unsigned char> request(kRequestCapacity, 0);
  DWORD used = kRequestHeadSize;
  auto append = [&](HeadField field, LPCWSTR text) {
    // The field gets the string's offset before appending; the write then goes ahead only if it
    // fits.
    PutWord(&request[4 * field], used);
    return AppendRequestString(request.data(), kRequestCapacity, &used, text);
  };
  // The && chain stops at the first string that does not fit, and the request is then refused as a
  // whole.
  bool fits = append(kHeadApplication, applicationName) && append(kHeadCommandLine, commandLine) &&
              append(kHeadDirectory, currentDirectory) && append(kHeadDesktop, L"Winsta0\\Winlogon");
  if (fits && environment) {
    // The block's wide texts with their terminators, ending with an empty one.
    auto* entry = static_cast<const WCHAR*>(environment);
    size_t units = 0;
    while (entry[units]) units += std::wcslen(entry + units) + 1;
    DWORD bytes = static_cast<DWORD>((units + 1) * 2);
    fits = used + bytes <= kRequestCapacity;
    if (fits) {
      PutWord(&request[4 * kHeadEnvironment], used);
      PutWord(&request[4 * kHeadEnvironmentSize], bytes);
      for (size_t i = 0; i <= units; ++i) {
        request[used + 2 * i] = static_cast<unsigned char>(entry[i] & 0xFF);
        request[used + 2 * i + 1] = static_cast<unsigned char>((entry[i] >> 8) & 0xFF);
      }
      used += bytes;
    }
  }
  if (!fits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The total size is written only after every part has been appended.
  PutWord(&request[4 * kHeadSize], used);
  PutWord(&request[4 * kHeadSessionId], sessionId);
  PutWord(&request[4 * kHeadCreationFlags], creationFlags);
  PutWord(&request[4 * kHeadRequesterId], GetCurrentProcessId());

  HANDLE pipe = OpenExecPipe(ExecPipeName(sessionId));
  if (pipe == INVALID_HANDLE_VALUE) return FALSE;
  DWORD written = 0;
  // The whole request must go out in a single write.
  BOOL sent = WriteFile(pipe, request.data(), used, &written, nullptr) && written == used;
  unsigned char reply[kReplySize] = {};
  DWORD read = 0;
  if (sent) {
    Sleep(kReplyDelayMs);
    // Anything but a full 28-byte reply counts as failure.
    sent = ReadFile(pipe, reply, kReplySize, &read, nullptr) && read == kReplySize;
  }
  CloseHandle(pipe);
  if (!sent) return FALSE;
  // The reply: success flag, error code, process id, thread id.
  BOOL succeeded = GetWord(reply) != 0;
  if (!succeeded) {
    SetLastError(GetWord(reply + 4));
    return FALSE;
  }
  processInformation->dwProcessId = GetWord(reply + 8);
  processInformation->dwThreadId = GetWord(reply + 12);
  // No thread handle is produced, so callers must test hThread before closing it.
  processInformation->hThread = nullptr;
  processInformation->hProcess = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processInformation->dwProcessId);
  // A success reply still returns TRUE when the process cannot be opened, leaving hProcess null.
  if (!processInformation->hProcess) Sleep(kNoProcessDelayMs);
  return TRUE;
}

namespace {

// Opens the two services of connection sharing; false after printing what failed.
bool OpenSharingServices(SC_HANDLE* manager, SC_HANDLE* sharedAccess, SC_HANDLE* gateway) {
  *manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // On each failure the handles opened so far are closed, so the caller closes them only after a
  // true return.
  if (!*manager) {
    std::printf("OpenSCManager failed (%d)\n", static_cast<int>(GetLastError()));
    return false;
  }
  *sharedAccess = OpenServiceW(*manager, L"SharedAccess", SERVICE_ALL_ACCESS);
  if (!*sharedAccess) {
    std::printf("OpenService failed (%d)\n", static_cast<int>(GetLastError()));
    CloseServiceHandle(*manager);
    return false;
  }
  *gateway = OpenServiceW(*manager, L"ALG", SERVICE_ALL_ACCESS);
  if (!*gateway) {
    std::printf("OpenService failed (%d)\n", static_cast<int>(GetLastError()));
    CloseServiceHandle(*sharedAccess);
    CloseServiceHandle(*manager);
    return false;
  }
  return true;
}

void CloseSharingServices(SC_HANDLE manager, SC_HANDLE sharedAccess, SC_HANDLE gateway) {
  // Handles are closed in the reverse order of opening.
  CloseServiceHandle(gateway);
  CloseServiceHandle(sharedAccess);
  CloseServiceHandle(manager);
}

}  // namespace

void StartSharingServices() {
  SC_HANDLE manager, sharedAccess, gateway;
  if (!OpenSharingServices(&manager, &sharedAccess, &gateway)) return;
  // The results are not checked, so a service that is already running or fails to start goes
  // unreported.
  StartServiceW(sharedAccess, 0, nullptr);
  StartServiceW(gateway, 0, nullptr);
  CloseSharingServices(manager, sharedAccess, gateway);
}

void StopSharingServices() {
  SC_HANDLE manager, sharedAccess, gateway;
  if (!OpenSharingServices(&manager, &sharedAccess, &gateway)) return;
  SERVICE_STATUS status;
  // The stop results are ignored; status only receives each service's last reported state.
  ControlService(sharedAccess, SERVICE_CONTROL_STOP, &status);
  ControlService(gateway, SERVICE_CONTROL_STOP, &status);
  CloseSharingServices(manager, sharedAccess, gateway);
}
