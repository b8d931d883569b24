#pragma once
// The event object behind CreateEventW and WSACreateEvent.
#include "shared/KernelObject.h"

#include <memory>
#include <mutex>
#include <vector>

namespace winapi {

class EventObject : public KernelObject {
 public:
  EventObject(bool manual_reset, bool initial_state)
      : manual_reset_(manual_reset), signaled_(initial_state) {}

  void Set();
  // ResetEvent. Windows records a socket's readiness when it happens and signals the event
  // then, so the looks deferred so far are taken first: the reset clears what they signal.
  void Reset();
  // The reset of WSAEnumNetworkEvents, made by the socket it reads, whose look is current.
  void ResetSignal();

  bool IsWaitable() const override { return true; }
  bool IsSignaled() const override { return signaled_; }
  bool OnWaitSatisfied() override;

  // Sockets selected onto the event look at their readiness only once a wait on the event
  // begins: Defer records one whose state changed, and is refused (false) while a wait is
  // under way, when the caller must look at once.
  bool Defer(std::weak_ptr<KernelObject> source);
  void BeginWait() override;
  void EndWait() override;
  // Takes the looks deferred so far.
  void SettleDeferred();

  // A socket is selected onto the event: from now on a wait on it may poll the sockets.
  void NoteSocketSelected();
  bool FollowsSockets() const override { return socket_selected_; }

 private:
  const bool manual_reset_;
  bool signaled_;  // guarded by WaitLock()
  bool socket_selected_ = false;  // guarded by WaitLock(); never cleared
  using DeferredList = std::vector<std::weak_ptr<KernelObject>>;
  // The looks deferred so far, handed over once; a wait that begins is counted with it.
  DeferredList TakeDeferred(bool beginsWait);
  // Takes the looks handed over, each a socket's Refresh or Settle, then gives the emptied
  // list back for the next ones.
  void TakeLooks(bool beginsWait, void (KernelObject::*look)());

  std::mutex deferred_lock_;
  int waits_ = 0;  // guarded by deferred_lock_
  DeferredList deferred_;
  // An emptied list with room, so that deferring does not allocate on every wait.
  DeferredList spare_;  // guarded by deferred_lock_
};

}  // namespace winapi
