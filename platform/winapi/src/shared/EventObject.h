#pragma once
// The event object behind CreateEventW and WSACreateEvent.
#include "shared/KernelObject.h"

namespace winapi {

class EventObject : public KernelObject {
 public:
  EventObject(bool manual_reset, bool initial_state)
      : manual_reset_(manual_reset), signaled_(initial_state) {}

  void Set();
  void Reset();

  bool IsWaitable() const override { return true; }
  bool IsSignaled() const override { return signaled_; }
  void OnWaitSatisfied() override;

 private:
  const bool manual_reset_;
  bool signaled_;  // guarded by WaitLock()
};

}  // namespace winapi
