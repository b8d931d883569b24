#pragma once
// A session of the machine, as WTSEnumerateSessionsW lists it.
#include <cstdint>
#include <string>

namespace machine {

// WTS_CONNECTSTATE_CLASS.
enum SessionState : uint32_t {
  kSessionActive = 0,
  kSessionConnected = 1,
  kSessionConnectQuery = 2,
  kSessionShadow = 3,
  kSessionDisconnected = 4,
  kSessionIdle = 5,
  kSessionListen = 6,
  kSessionReset = 7,
  kSessionDown = 8,
  kSessionInit = 9,
};

// Session-change event types (WTS_SESSION_LOGON and the others).
enum SessionEvent : uint32_t {
  kConsoleConnect = 1,
  kConsoleDisconnect = 2,
  kRemoteConnect = 3,
  kRemoteDisconnect = 4,
  kSessionLogon = 5,
  kSessionLogoff = 6,
  kSessionLock = 7,
  kSessionUnlock = 8,
};

struct Session {
  uint32_t id = 0;
  std::string windowStation;  // "Services", "Console", "RDP-Tcp#0", ...
  uint32_t state = kSessionDisconnected;
  std::string user;  // empty when nobody is logged on
  std::string domain;
};

}  // namespace machine
