#pragma once
// A signalled/not-signalled flag that threads wait on, with manual or automatic reset: an
// event object of the system.
#include <windows.h>

namespace talk_base {

class Event {
 public:
  Event(bool manual_reset, bool initially_signaled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits up to cms milliseconds, without limit when cms is negative. True when the event
  // was signalled; an auto-reset event is reset by the wait it satisfies.
  bool Wait(int cms);

 private:
  HANDLE event_handle_;
};

}  // namespace talk_base
