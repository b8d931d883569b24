#pragma once
// The messages the service posts to its own thread, and their payloads. Each post wraps a
// payload of its own in a talk_base::ScopedMessageData, which destroys it with the message.
#include <windows.h>

#include <talk_base/Event.h>

#include <cstdint>

#include "common/QvObj.h"

enum ServiceMessageId : uint32_t {
  MSG_START_MONITOR = 0,
  MSG_ENABLE_SOFTAP = 1,
  MSG_DISABLE_SOFTAP = 2,
  MSG_LAUNCH_RECEIVER = 3,
};

// No session: all bits set.
constexpr DWORD kNoSessionId = 0xFFFFFFFF;

struct MessageArg1 {
  DWORD sessionId;
};

// The poster of a request waits on done; result and done live on its stack. Releasing the
// record completes the request, whether the service thread handled it or a quitting queue
// dropped it, so no poster waits for ever; nothing touches result or done afterwards.
struct MessageArg2 {
  ~MessageArg2() { done->Set(); }
  bool* result;
  talk_base::Event* done;
};

struct MessageArg4 {
  ~MessageArg4() { done->Set(); }
  QvObj ssid;
  QvObj passPhrase;
  int32_t* result;
  talk_base::Event* done;
};
