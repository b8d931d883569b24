// Sessions of the machine, as the terminal services report them.
#include <windows.h>
#include <wtsapi32.h>

#include "shared/StoreFailures.h"
#include "shared/TextConversion.h"
#include "shared/TokenObject.h"

#include <machine/MachineDirectory.h>
#include <machine/SessionTable.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Each call builds a new table over the current machine directory, so nothing is kept between
// calls.
machine::SessionTable TheSessions() { return machine::SessionTable(machine::MachineDirectory::Current()); }

// One allocation for WTSFreeMemory: the wide text and its terminator.
LPWSTR AllocateText(const std::string& text, DWORD* bytes) {
  std::wstring wide = winapi::ToWide(text);
  *bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR));
  auto* copy = static_cast<LPWSTR>(std::malloc(*bytes));
  if (copy) std::wmemcpy(copy, wide.c_str(), wide.size() + 1);
  return copy;
}

// Room for a full DWORD is allocated and zeroed, then only size bytes are copied. A USHORT or
// ULONG answer still sits in a zeroed DWORD block, and the reported byte count is size.
LPWSTR AllocateNumber(DWORD value, size_t size, DWORD* bytes) {
  void* copy = std::calloc(1, sizeof(DWORD));
  if (copy) std::memcpy(copy, &value, size);
  *bytes = static_cast<DWORD>(size);
  return static_cast<LPWSTR>(copy);
}

}  // namespace

BOOL WINAPI WTSEnumerateSessionsW(HANDLE hServer, DWORD Reserved, DWORD Version, PWTS_SESSION_INFOW* ppSessionInfo,
                                  DWORD* pCount) try {
  // Only the local server handle is accepted.
  if (hServer != WTS_CURRENT_SERVER_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Reserved != 0 || Version != 1 || !ppSessionInfo || !pCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<machine::Session> sessions = TheSessions().List();
  // The records, then their window-station names, in one block.
  size_t size = sessions.size() * sizeof(WTS_SESSION_INFOW);
  std::vector<std::wstring> names;
  for (const machine::Session& session : sessions) {
    names.push_back(winapi::ToWide(session.windowStation));
    size += (names.back().size() + 1) * sizeof(WCHAR);
  }
  // Records and names share one malloc block, so a single WTSFreeMemory releases them. With no
  // sessions, one byte is still allocated so that a non-null pointer comes back with a count of 0.
  auto* block = static_cast<char*>(std::malloc(size ? size : 1));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto* records = reinterpret_cast<PWTS_SESSION_INFOW>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + sessions.size() * sizeof(WTS_SESSION_INFOW));
  for (size_t i = 0; i < sessions.size(); ++i) {
    records[i].SessionId = sessions[i].id;
    // The table's state number is passed through unchanged as the enum value.
    records[i].State = static_cast<WTS_CONNECTSTATE_CLASS>(sessions[i].state);
    // Each record points into the tail of the same block. text advances by the name's length plus
    // its terminator after each copy.
    records[i].pWinStationName = text;
    std::wmemcpy(text, names[i].c_str(), names[i].size() + 1);
    text += names[i].size() + 1;
  }
  *ppSessionInfo = records;
  *pCount = static_cast<DWORD>(sessions.size());
  return TRUE;
} catch (...) {
  // Any exception, for example from reading the session table, becomes a FALSE return through
  // FailWithCurrentFailure instead of leaving the API.
  return winapi::FailWithCurrentFailure();
}

BOOL WINAPI WTSQuerySessionInformationW(HANDLE hServer, DWORD SessionId, WTS_INFO_CLASS WTSInfoClass,
                                        LPWSTR* ppBuffer, DWORD* pBytesReturned) try {
  if (hServer != WTS_CURRENT_SERVER_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!ppBuffer || !pBytesReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  machine::SessionTable table = TheSessions();
  // WTS_CURRENT_SESSION is resolved to the session the table lists for this process's id.
  if (SessionId == WTS_CURRENT_SESSION) SessionId = table.ProcessSessionId(::getpid());
  auto session = table.Find(SessionId);
  if (!session) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  LPWSTR result = nullptr;
  switch (WTSInfoClass) {
    case WTSSessionId: result = AllocateNumber(session->id, sizeof(DWORD), pBytesReturned); break;
    case WTSConnectState: result = AllocateNumber(session->state, sizeof(DWORD), pBytesReturned); break;
    case WTSClientProtocolType: result = AllocateNumber(0, sizeof(USHORT), pBytesReturned); break;  // console
    case WTSClientBuildNumber: result = AllocateNumber(0, sizeof(ULONG), pBytesReturned); break;
    case WTSUserName: result = AllocateText(session->user, pBytesReturned); break;
    case WTSWinStationName: result = AllocateText(session->windowStation, pBytesReturned); break;
    case WTSDomainName: result = AllocateText(session->domain, pBytesReturned); break;
    case WTSInitialProgram:
    case WTSApplicationName:
    case WTSWorkingDirectory:
    case WTSOEMId:
    case WTSClientName:
    // Classes with no data answer with an empty string: 2 bytes, only the terminator.
    case WTSClientDirectory: result = AllocateText("", pBytesReturned); break;
    // Any other class fails before anything is allocated, so there is nothing to free.
    default: SetLastError(ERROR_NOT_SUPPORTED); return FALSE;
  }
  // Null here means one of the allocators failed. No partial buffer is returned.
  if (!result) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *ppBuffer = result;
  return TRUE;
} catch (...) {
  return winapi::FailWithCurrentFailure();
}

void WINAPI WTSFreeMemory(PVOID pMemory) { std::free(pMemory); }

BOOL WINAPI WTSQueryUserToken(ULONG SessionId, PHANDLE phToken) try {
  if (!phToken) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Unlike the query above, only the given id is looked up; WTS_CURRENT_SESSION gets no special
  // handling here.
  auto session = TheSessions().Find(SessionId);
  if (!session) {
    SetLastError(ERROR_CTX_WINSTATION_NOT_FOUND);
    return FALSE;
  }
  // A session with no user yields ERROR_NO_TOKEN rather than a token with an empty name.
  if (session->user.empty()) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  // The token copies the session's user, domain and id. It is a primary token with full access,
  // registered in the handle table, and the caller receives its handle.
  auto token = std::make_shared<winapi::TokenObject>();
  token->user = session->user;
  token->domain = session->domain;
  token->sessionId = session->id;
  token->type = TokenPrimary;
  token->access = TOKEN_ALL_ACCESS;
  *phToken = winapi::InsertHandle(token);
  return TRUE;
} catch (...) {
  return winapi::FailWithCurrentFailure();
}
