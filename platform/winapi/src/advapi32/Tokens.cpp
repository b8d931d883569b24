// Process tokens, their duplicates and the impersonation of the calling thread.
#include <windows.h>

#include <cstring>

#include "shared/ProcessObject.h"
#include "shared/TokenObject.h"

using winapi::TokenObject;

namespace {

// The token the calling thread acts with; none while it acts as its process.
thread_local std::shared_ptr<TokenObject> impersonated;

}  // namespace

// An unknown process handle returns FALSE straight away, before the output pointer is checked.
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  auto process = winapi::ProcessObject::FromHandle(ProcessHandle);
  if (!process) return FALSE;
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto token = TokenObject::OfProcess(process->Pid());
  // The handle's rights are exactly what was asked for, with no check. Asking for 0 gives a token
  // that GetTokenInformation refuses.
  token->access = DesiredAccess;
  *TokenHandle = winapi::InsertHandle(token);
  return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
  auto token = TokenObject::FromHandle(TokenHandle);
  if (!token) return FALSE;
  // Querying is allowed through TOKEN_QUERY or through any of the broad bits MAXIMUM_ALLOWED,
  // GENERIC_READ or GENERIC_ALL.
  if (!(token->access & (TOKEN_QUERY | MAXIMUM_ALLOWED | GENERIC_READ | GENERIC_ALL))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Only TokenElevation is answered; every other class fails after the rights check.
  if (TokenInformationClass != TokenElevation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The required size is stored before the buffer is checked, so a caller with no buffer or a
  // short one learns sizeof(TOKEN_ELEVATION).
  if (!ReturnLength) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *ReturnLength = sizeof(TOKEN_ELEVATION);
  if (!TokenInformation || TokenInformationLength < sizeof(TOKEN_ELEVATION)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // TokenIsElevated is 1 or 0, according to the token's elevated flag.
  TOKEN_ELEVATION elevation = {token->elevated ? 1u : 0u};
  std::memcpy(TokenInformation, &elevation, sizeof elevation);
  return TRUE;
}

BOOL WINAPI DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess, LPSECURITY_ATTRIBUTES lpTokenAttributes,
                             SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, TOKEN_TYPE TokenType,
                             PHANDLE phNewToken) {
  auto existing = TokenObject::FromHandle(hExistingToken);
  if (!existing) return FALSE;
  // Parameters are checked before the source token's rights, so bad arguments win over
  // ERROR_ACCESS_DENIED.
  if (!phNewToken || (TokenType != TokenPrimary && TokenType != TokenImpersonation) ||
      ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(existing->access & (TOKEN_DUPLICATE | MAXIMUM_ALLOWED | GENERIC_ALL))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The duplicate copies every field of the source, then takes the requested type and level.
  // MAXIMUM_ALLOWED widens its rights to TOKEN_ALL_ACCESS; otherwise it gets exactly what was
  // asked for.
  auto copy = std::make_shared<TokenObject>(*existing);
  copy->type = TokenType;
  copy->level = ImpersonationLevel;
  copy->access = (dwDesiredAccess & MAXIMUM_ALLOWED) ? TOKEN_ALL_ACCESS : dwDesiredAccess;
  *phNewToken = winapi::InsertHandle(copy);
  return TRUE;
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken) {
  auto token = TokenObject::FromHandle(hToken);
  if (!token) return FALSE;
  // The thread keeps its own reference, so the token stays in effect after its handle is closed.
  // Any token type is accepted.
  impersonated = token;
  return TRUE;
}

BOOL WINAPI RevertToSelf() {
  // Always succeeds, even when the thread was not impersonating.
  impersonated.reset();
  return TRUE;
}
