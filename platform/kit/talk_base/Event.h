#pragma once
// A signalled/not-signalled flag that threads wait on, with manual or automatic reset.
#include <condition_variable>
#include <mutex>

namespace talk_base {

class Event {
 public:
  Event(bool manual_reset, bool initially_signaled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits up to cms milliseconds, without limit when cms is negative. True when the event
  // was signalled; an auto-reset event is reset by the wait it satisfies.
  bool Wait(int cms);

 private:
  const bool is_manual_reset_;
  bool event_status_;
  std::mutex mutex_;
  std::condition_variable cond_;
};

}  // namespace talk_base
