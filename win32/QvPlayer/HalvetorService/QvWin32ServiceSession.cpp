// The service's lookups of the machine's sessions and of its own path.
#include <wtsapi32.h>

#include "QvWin32Service.h"
#include "ServiceMessages.h"
#include "WideText.h"

namespace {

// The id of the first session that matches, or -1 when none does or the list is unavailable.
template <typename Match>
DWORD FindSession(Match match) {
  PWTS_SESSION_INFOW sessions = nullptr;
  DWORD count = 0;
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
  WTSFreeMemory(sessions);
  return found;
}

}  // namespace

DWORD QvWin32Service::GetFirstActiveSessionId(int, int) {
  return FindSession([](const WTS_SESSION_INFOW& s) { return s.State == WTSActive; });
}

DWORD QvWin32Service::GetConsoleSessionId() {
  return FindSession([](const WTS_SESSION_INFOW& s) {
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
