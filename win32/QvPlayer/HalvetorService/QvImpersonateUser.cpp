/*
 * Takes the user token of the process's session, or of the console session when that gives none,
 * and impersonates it from construction. The destructor reverts and closes the token.
 */
#include "QvImpersonateUser.h"

#include <wtsapi32.h>

QvImpersonateUser::QvImpersonateUser() : impersonating_(FALSE), sessionId_(0), token_(nullptr) {
  ProcessIdToSessionId(GetCurrentProcessId(), &sessionId_);
  if (!WTSQueryUserToken(sessionId_, &token_)) {
    token_ = nullptr;
    sessionId_ = WTSGetActiveConsoleSessionId();
    if (!WTSQueryUserToken(sessionId_, &token_)) token_ = nullptr;
  }
  if (token_ && ImpersonateLoggedOnUser(token_)) impersonating_ = TRUE;
}

QvImpersonateUser::~QvImpersonateUser() {
  if (impersonating_) RevertToSelf();
  if (token_) CloseHandle(token_);
  token_ = nullptr;
}

void QvImpersonateUser::Impersonate() {
  if (token_ && ImpersonateLoggedOnUser(token_)) impersonating_ = TRUE;
}

void QvImpersonateUser::Revert() {
  if (impersonating_) RevertToSelf();
}
