#pragma once
// An access token behind a HANDLE: whose it is and in which session its processes run.
#include "shared/KernelObject.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace winapi {

class TokenObject : public KernelObject {
 public:
  std::string user;    // "SYSTEM" for the local system account
  std::string domain;  // "NT AUTHORITY" for it
  DWORD sessionId = 0;
  TOKEN_TYPE type = TokenPrimary;
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
  DWORD access = 0;
  bool elevated = true;  // holds the administrators' rights

  // The token of a process of the machine: the user and session its launcher gave it, else
  // the user of its session (the local system account in the services session).
  static std::shared_ptr<TokenObject> OfProcess(pid_t pid);
  static std::shared_ptr<TokenObject> FromHandle(HANDLE handle);
};

}  // namespace winapi
