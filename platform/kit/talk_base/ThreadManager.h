#pragma once
// Knows the thread object of every thread. A thread that Thread::Start did not make gets one
// on first use: it wraps the calling thread, so that others can post to that thread's queue
// while the thread itself processes it. A wrapping lives until UnwrapCurrentThread or the end
// of the process, so pointers to it stay valid after the thread has ended.
namespace talk_base {

class Thread;

class ThreadManager {
 public:
  // The calling thread's object, wrapping the thread on first use.
  static Thread* CurrentThread();
  // Deletes the wrapping made for the calling thread, if any, with its queued messages.
  static void UnwrapCurrentThread();

 private:
  friend class Thread;
  static void SetCurrent(Thread* thread);
};

}  // namespace talk_base
