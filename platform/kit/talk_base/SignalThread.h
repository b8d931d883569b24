#pragma once
// Work done on a worker thread of its own, reported back on the thread that made the object.
//
// Start runs DoWork on the worker; SignalWorkDone is then emitted on the creating thread
// while that thread processes its messages. Destroy ends the object, on the creating thread
// only: the object is never deleted with delete.
#include <windows.h>

#include <sigslot/sigslot.h>
#include <talk_base/CriticalSection.h>
#include <talk_base/MessageHandler.h>

namespace talk_base {

class Thread;

class SignalThread : protected MessageHandler {
 public:
  SignalThread();

  void Start();

  // With wait, waits for the work to end and deletes the object. Without, returns at once and
  // the object is deleted once the work has ended. Either way SignalWorkDone is not emitted
  // after this. Called from a slot of SignalWorkDone, the deletion follows the emission.
  void Destroy(bool wait);

  sigslot::signal1<SignalThread*> SignalWorkDone;

 protected:
  ~SignalThread() override;

  virtual void DoWork() = 0;
  // Runs on the creating thread before SignalWorkDone.
  virtual void OnWorkDone() {}
  // Long work may stop early once this is false.
  bool ContinueWork();

  void OnMessage(Message* msg) override;

 private:
  enum State { kInit, kRunning, kComplete, kReleasing, kStopping };

  static DWORD WINAPI WorkerProc(LPVOID pv);
  void Work();
  void JoinAndDelete();

  Thread* main_;
  // The worker until it is joined or let go; null otherwise.
  HANDLE worker_;
  CriticalSection cs_;
  State state_;
  bool in_callback_;
  bool destroy_after_callback_;
};

}  // namespace talk_base
