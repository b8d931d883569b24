/*
 * Builds a token for a pid from the machine's process and session tables, deciding its user,
 * session, domain and elevation, and finds the token behind a handle.
 */
#include "shared/TokenObject.h"

#include <machine/Elevation.h>
#include <machine/MachineDirectory.h>
#include <machine/ProcessTable.h>
#include <machine/SessionTable.h>

namespace winapi {

std::shared_ptr<TokenObject> TokenObject::OfProcess(pid_t pid) {
  std::string directory = machine::MachineDirectory::Current();
  auto token = std::make_shared<TokenObject>();
  machine::ProcessEntry entry;
  machine::SessionTable sessions(directory);
  // A process that the process table lists takes its user and session from its entry. Otherwise
  // the session holding the pid decides: session 0, an unknown session or one with no user gives
  // SYSTEM.
  if (machine::ProcessTable(directory).Find(static_cast<uint32_t>(pid), &entry)) {
    token->user = entry.user;
    token->sessionId = entry.sessionId;
  } else {
    token->sessionId = sessions.ProcessSessionId(pid);
    auto session = sessions.Find(token->sessionId);
    token->user = token->sessionId != 0 && session && !session->user.empty() ? session->user : "SYSTEM";
  }
  // The local system account is always elevated; another user as the process was started.
  token->elevated = token->user == "SYSTEM" || machine::ProcessIsElevated(static_cast<int>(pid));
  if (token->user == "SYSTEM") {
    token->domain = "NT AUTHORITY";
  } else if (auto session = sessions.Find(token->sessionId)) {
    token->domain = session->domain;
  }
  return token;
}

std::shared_ptr<TokenObject> TokenObject::FromHandle(HANDLE handle) {
  auto token = LookupHandleAs<TokenObject>(handle);
  if (!token) SetLastError(ERROR_INVALID_HANDLE);
  return token;
}

}  // namespace winapi
