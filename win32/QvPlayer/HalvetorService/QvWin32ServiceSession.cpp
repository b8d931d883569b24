// The service's lookups of the machine's sessions and processes and of its own path, and
// the programs it starts in the logged-on user's session.
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <talk_base/CritScope.h>
#include <talk_base/Logging.h>

#include <cwchar>
#include <functional>

#include "AppSetting.h"
#include "QvWin32Service.h"
#include "ServiceMessages.h"
#include "ServiceSettings.h"
#include "SessionHelpers.h"
#include "WideText.h"

namespace {

// ControlSiblingProgram waits this long for g_launchMutex; if the wait fails it goes on without
// the lock and skips the unlock at the end.
const DWORD kLaunchMutexWaitMs = 3000;
// While no explorer.exe runs, StartMonitorWhenExplorerReady posts itself again after this pause,
// so it keeps polling until the shell appears.
const int kStartMonitorRetryMs = 250;
// execLaunchRx posts itself again with this delay after every check, which makes it a receiver
// watchdog that runs once a second.
const int kLaunchReceiverPeriodMs = 1000;
const DWORD kClosePollMs = 300;
// A close request runs in the control handler: the wait for the closing instance ends after
// this long, so that a logoff notice cannot hold the handler.
const DWORD kCloseWaitLimitMs = 6000;
// CREATE_UNICODE_ENVIRONMENT matches the wide block that CreateEnvironmentBlock builds;
// CREATE_DEFAULT_ERROR_MODE keeps the child from inheriting the service's error mode.
const DWORD kCreationFlags = CREATE_UNICODE_ENVIRONMENT | CREATE_DEFAULT_ERROR_MODE;
// CreateProcessAsUserW may write into its command line, so the action is copied into a writable
// buffer of this size.
const size_t kCommandLineChars = 261;
const wchar_t kMonitorProgram[] = L"VantrelDetector.exe";
const wchar_t kShellProgram[] = L"explorer.exe";

// The id of the first session that matches, or -1 when none does or the list is unavailable.
template <typename Match>
DWORD FindSession(Match match) {
  PWTS_SESSION_INFOW sessions = nullptr;
  DWORD count = 0;
  // WTSEnumerateSessionsW takes reserved 0 and version 1; when the call fails, no list exists to
  // free, so the function returns at once.
  if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
    return kNoSessionId;
  }
  DWORD found = kNoSessionId;
  for (DWORD i = 0; i < count; ++i) {
    if (match(sessions[i])) {
      found = sessions[i].SessionId;
      break;
    }
  }
  // The list belongs to WTS and is freed after the loop on both paths, found or not.
  WTSFreeMemory(sessions);
  return found;
}

// The id of the first process of the snapshot that matches, or -1.
int FindProcess(const std::function<bool(const PROCESSENTRY32W&)>& match) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless dwSize is set first.
  entry.dwSize = sizeof entry;
  int found = -1;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (match(entry)) {
      // The id is returned as int so that -1 can mean "none"; callers compare with -1.
      found = static_cast<int>(entry.th32ProcessID);
      break;
    }
  }
  // The snapshot is closed on both the found and the not-found path.
  CloseHandle(snapshot);
  return found;
}

// A primary token of the user shell's, from any session: the services session has no user.
HANDLE TokenOfShell(int shellId) {
  // The handle is opened as inheritable; nullptr is returned when the process cannot be opened.
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, TRUE, static_cast<DWORD>(shellId));
  if (!process) return nullptr;
  HANDLE shellToken = nullptr, token = nullptr;
  if (OpenProcessToken(process, TOKEN_ALL_ACCESS, &shellToken)) {
    // CreateProcessAsUserW needs a primary token, so the shell's token is duplicated as
    // TokenPrimary; the caller owns the result and closes it.
    if (!DuplicateTokenEx(shellToken, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &token))
      token = nullptr;
    CloseHandle(shellToken);
  }
  CloseHandle(process);
  return token;
}

}  // namespace

// What tells the two programs in the user's session apart.
struct QvWin32Service::SiblingProgram {
  // The executable's name, looked up once the lock is held; the monitor's may depend on the
  // active session.
  std::function<std::wstring()> executable;
  const char* closeLine;
  const char* startLine;
  const char* pidLine;
  const char* waitLine;
};

// Both arguments are ignored; the result is the first WTSActive session in enumeration order, or
// kNoSessionId.
DWORD QvWin32Service::GetFirstActiveSessionId(int, int) {
  return FindSession([](const WTS_SESSION_INFOW& s) { return s.State == WTSActive; });
}

DWORD QvWin32Service::GetConsoleSessionId() {
  return FindSession([](const WTS_SESSION_INFOW& s) {
    // A session without a station name is skipped, and the name comparison ignores case.
    return s.pWinStationName && EqualsIgnoringCase(s.pWinStationName, L"Console");
  });
}

std::wstring QvWin32Service::GetModuleFilePath() {
  const DWORD kModulePathChars = 260;
  WCHAR path[kModulePathChars] = {};
  DWORD length = GetModuleFileNameW(NULL, path, kModulePathChars);
  // A path that filled the buffer was cut short.
  if (length == 0 || length >= kModulePathChars) return std::wstring();
  return std::wstring(path, length);
}

// Each pass cuts at the last backslash, so "C:\a\b\svc.exe" with count 1 gives "C:\a\b"; once no
// backslash is left, further passes leave the path unchanged.
void QvWin32Service::StripPathComponents(std::wstring& path, int count) {
  for (int i = 0; i < count; ++i) {
    size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos) path.erase(slash);
  }
}

int QvWin32Service::FindProcessByName(const std::wstring& name) {
  // The match is on the whole executable name, ignoring case, in any session.
  return FindProcess([&](const PROCESSENTRY32W& e) { return EqualsIgnoringCase(e.szExeFile, name.c_str()); });
}

// The match is a case-sensitive substring, so "Rx.exe" also matches "MyRx.exe"; -1 accepts any
// session, and a process whose session cannot be read never matches.
int QvWin32Service::FindProcessInSession(const std::wstring& text, int sessionId) {
  return FindProcess([&](const PROCESSENTRY32W& e) {
    if (!std::wcsstr(e.szExeFile, text.c_str())) return false;
    if (sessionId == -1) return true;
    DWORD session = 0;
    return ProcessIdToSessionId(e.th32ProcessID, &session) && session == static_cast<DWORD>(sessionId);
  });
}

// The result is 0xFFFFFFFF when the process id is unknown, and session 0 stays a valid answer.
DWORD QvWin32Service::GetProcessSessionId(DWORD processId) { return ::GetProcessSessionId(processId); }

// The session is not used: the name is the same for every session.
std::wstring QvWin32Service::GetMonitorProgramName(DWORD sessionId) { return kMonitorProgram; }

DWORD QvWin32Service::GetCheckPoint() {
  // The checkpoint is read under statusLock_, the lock guarding status_.
  talk_base::CritScope lock(&statusLock_);
  return status_.dwCheckPoint;
}

void QvWin32Service::StartMonitorWhenExplorerReady(DWORD sessionId) {
  // explorer.exe is looked for in every session, not just the one passed in.
  if (FindProcessByName(kShellProgram) == -1) {
    LOG(LS_INFO) << "wait for explorer ready!!!";
    PostSessionMessage(MSG_START_MONITOR, kStartMonitorRetryMs, sessionId);
    return;
  }
  ControlPelloraMonitor(L" /s", sessionId, 0);
}

void QvWin32Service::execLaunchRx(DWORD sessionId) {
  LOG(LS_INFO) << "20190131 - QvWin32Service::execLaunchRx is called";
  // The exact-name lookup means a receiver running under a different name is not seen and gets
  // started again on each pass.
  if (FindProcessByName(g_rxAppName) == -1) ControlReceiver(L" /s", sessionId, 0);
  PostSessionMessage(MSG_LAUNCH_RECEIVER, kLaunchReceiverPeriodMs, sessionId);
}

int QvWin32Service::ControlPelloraMonitor(std::wstring action, DWORD sessionId, int flag) {
  LOG(LS_INFO) << " Control Pellora Monitor, action:" << WideToNarrow(action);
  // With monitor control off it returns 1 and starts nothing; otherwise it returns the launch
  // result.
  if (!AppSetting::GetInstance()->IsMonitorControlEnabled()) return 1;
  // The lambda defers the name lookup until ControlSiblingProgram holds g_launchMutex.
  SiblingProgram monitor = {[this] { return GetMonitorProgramName(GetFirstActiveSessionId(-1, -1)); },
                            "Helper wants to close Pellora monitor!!!", "Helper wants to start Pellora monitor!!!",
                            "Control Pellora monitor, pid:", "Waiting for Pellora monitor exiting"};
  return ControlSiblingProgram(monitor, action);
}

int QvWin32Service::ControlReceiver(std::wstring action, DWORD sessionId, int flag) {
  LOG(LS_INFO) << " Control receiver, action:" << WideToNarrow(action);
  SiblingProgram receiver = {[] { return g_rxAppName; }, "Helper wants to close receiver!!!", "Helper wants to start receiver!!!",
                             "Control receiver, pid:", "Waiting for receiver exiting"};
  return ControlSiblingProgram(receiver, action);
}

// The program is looked up by name in any session. "/x" runs it with the action and waits for that
// instance to end; anything else starts it only when no instance runs and a user token exists. The
// result is CreateProcessAsUserW's return value, or 0 when nothing was launched.
int QvWin32Service::ControlSiblingProgram(const SiblingProgram& program, const std::wstring& action) {
  bool locked = g_launchMutex.Lock(kLaunchMutexWaitMs) != FALSE;
  int result = 0;
  // The program must lie in the service's own folder; the folder is the executable path with its
  // last component cut.
  std::wstring dir = GetModuleFilePath();
  StripPathComponents(dir, 1);
  HANDLE token = nullptr;
  if (!dir.empty()) {
    DWORD session = GetFirstActiveSessionId(-1, -1);
    std::wstring executable = program.executable();
    int pid = FindProcessInSession(executable, -1);
    // "/x" is tested before "/s", so an action holding both counts as closing.
    bool closing = action.find(L"/x") != std::wstring::npos;
    if (closing) {
      pid = FindProcessInSession(executable, -1);
      // On the closing path the session comes from the found process and is used only in the log
      // line below; with pid -1 it comes out as 0xFFFFFFFF.
      session = GetProcessSessionId(static_cast<DWORD>(pid));
      LOG(LS_INFO) << program.closeLine;
    } else if (action.find(L"/s") != std::wstring::npos) {
      LOG(LS_INFO) << program.startLine;
    }
    LOG(LS_INFO) << program.pidLine << static_cast<DWORD>(pid) << ", session id:" << session;
    token = ObtainUserToken();
    if (closing || (pid == -1 && token)) {
      LPVOID environment = nullptr;
      // When the user's environment cannot be built, a null block makes the child inherit the
      // service's own environment.
      if (!CreateEnvironmentBlock(&environment, token, FALSE)) environment = nullptr;
      std::wstring application = dir + L"\\" + executable;
      STARTUPINFOW startup = {};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION created = {};
      WCHAR commandLine[kCommandLineChars] = {};
      // Only the action goes on the command line, for example L" /s"; the executable is passed
      // separately as the application, and the copy holds at most 259 characters.
      std::swprintf(commandLine, kCommandLineChars - 1, L"%ls", action.c_str());
      LOG(LS_INFO) << "before CreateProcessAsUser - ap name:" << WideToNarrow(application)
                   << ", param:" << WideToNarrow(commandLine);
      result = CreateProcessAsUserW(token, application.c_str(), commandLine, nullptr, nullptr, FALSE,
                                    kCreationFlags, environment, dir.c_str(), &startup, &created);
      if (environment) DestroyEnvironmentBlock(environment);
      if (!result) LOG(LS_ERROR) << "CreateProcessAsUser failed";
      if (closing) {
        DWORD exitCode = 0;
        // Polls every 300 ms while the new instance reports STILL_ACTIVE, giving up after 6000 ms
        // (about 20 polls). The loop also ends when the launch failed or the exit code cannot be
        // read.
        for (DWORD waited = 0; created.hProcess && GetExitCodeProcess(created.hProcess, &exitCode) &&
                               exitCode == STILL_ACTIVE;
             waited += kClosePollMs) {
          if (waited >= kCloseWaitLimitMs) {
            LOG(LS_ERROR) << "The closing instance still runs; no longer waiting";
            break;
          }
          LOG(LS_INFO) << program.waitLine;
          Sleep(kClosePollMs);
        }
      }
      // Both process and thread handles are closed on every path, whether or not the launch
      // succeeded.
      if (created.hProcess) CloseHandle(created.hProcess);
      if (created.hThread) CloseHandle(created.hThread);
    }
  }
  if (token) CloseHandle(token);
  // The mutex is released only when the wait at the start actually acquired it.
  if (locked) g_launchMutex.Unlock();
  return result;
}

// First asks WTS for the token of the service's own session; if that fails, it falls back to the
// first explorer.exe in any session. The caller closes the returned handle, and nullptr means no
// token.
HANDLE QvWin32Service::ObtainUserToken() {
  HANDLE token = nullptr;
  if (WTSQueryUserToken(GetProcessSessionId(GetCurrentProcessId()), &token)) return token;
  int shell = FindProcessByName(kShellProgram);
  return shell == -1 ? nullptr : TokenOfShell(shell);
}
