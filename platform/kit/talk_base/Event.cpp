#include <talk_base/Event.h>

#include <chrono>

namespace talk_base {

Event::Event(bool manual_reset, bool initially_signaled)
    : is_manual_reset_(manual_reset), event_status_(initially_signaled) {}

void Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  event_status_ = true;
  // An auto-reset event releases one waiter, a manual one every waiter.
  if (is_manual_reset_)
    cond_.notify_all();
  else
    cond_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  event_status_ = false;
}

bool Event::Wait(int cms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto signaled = [this] { return event_status_; };
  if (cms < 0) {
    cond_.wait(lock, signaled);
  } else if (!cond_.wait_for(lock, std::chrono::milliseconds(cms), signaled)) {
    return false;
  }
  if (!is_manual_reset_) event_status_ = false;
  return true;
}

}  // namespace talk_base
