#pragma once
// The machine's sessions. A fresh machine has the services session 0 (disconnected, no
// user) and the console session 1 with the user "User" logged on and active.
#include <machine/Session.h>
#include <machine/StateFile.h>

#include <sys/types.h>

#include <optional>
#include <vector>

namespace machine {

class SessionTable {
 public:
  static constexpr const char* kSessionVariable = "HALVETOR_SESSION_ID";
  static constexpr uint32_t kNoSession = 0xFFFFFFFF;

  explicit SessionTable(const std::string& machineDirectory);

  std::vector<Session> List() const;
  void Replace(const std::vector<Session>& sessions) const;
  // Adds the session or replaces the one with its id.
  void Put(const Session& session) const;
  void Remove(uint32_t id) const;
  std::optional<Session> Find(uint32_t id) const;
  // The session attached to the console (window station "Console"), or kNoSession.
  uint32_t ConsoleSessionId() const;
  // The session a process runs in: the one its launcher gave it in HALVETOR_SESSION_ID,
  // else the console session (processes started from a shell belong to the user at the
  // console); kNoSession when the process does not exist.
  uint32_t ProcessSessionId(pid_t pid) const;

  static std::vector<Session> DefaultSessions();

 private:
  StateFile file_;
};

}  // namespace machine
