#pragma once
// Makes the calling thread act as the user logged on in the service's session, or else in
// the console session, for the object's life.
#include <windows.h>

class QvImpersonateUser {
 public:
  QvImpersonateUser();
  virtual ~QvImpersonateUser();
  QvImpersonateUser(const QvImpersonateUser&) = delete;
  QvImpersonateUser& operator=(const QvImpersonateUser&) = delete;

  DWORD GetSessionId() const { return sessionId_; }
  void Impersonate();
  bool IsImpersonating() const { return impersonating_ != FALSE; }
  // Acts as the process again; IsImpersonating stays true.
  void Revert();

 private:
  BOOL impersonating_;
  DWORD sessionId_;
  HANDLE token_;
};
