/*
 * Runs a message queue on its own Win32 thread. Start creates the thread suspended, and PreRun
 * registers the object with ThreadManager and calls Run. Stop quits the queue and joins.
 * ProcessMessages alternates Get and Dispatch, shrinking the time-out as time passes.
 */
#include <talk_base/Thread.h>

#include <talk_base/ThreadManager.h>
#include <talk_base/TimeUtils.h>

#include <cinttypes>
#include <cstdio>

namespace talk_base {

Thread::Thread(SocketServer* ss) : MessageQueue(ss), thread_(nullptr), thread_id_(0) {}

Thread::~Thread() {
  Stop();
  // Destroyed on the thread itself: the thread runs on without its handle.
  if (thread_) CloseHandle(thread_);
}

Thread* Thread::Current() { return ThreadManager::CurrentThread(); }

bool Thread::SetName(const std::string& name, const void* obj) {
  // Once a handle exists the name can no longer change.
  if (thread_) return false;
  name_ = name;
  if (obj) {
    char address[32];
    // PRIxPTR prints the pointer in hex at any pointer width; 32 bytes hold " 0x" and 16 digits.
    std::snprintf(address, sizeof(address), " 0x%" PRIxPTR, reinterpret_cast<uintptr_t>(obj));
    name_ += address;
  }
  return true;
}

bool Thread::Start() {
  if (thread_) return false;
  // Suspended until the handle and id are stored, so that the thread itself sees them.
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &Thread::PreRun, this, CREATE_SUSPENDED, &id);
  if (!thread) return false;
  thread_ = thread;
  thread_id_ = id;
  ResumeThread(thread_);
  return true;
}

DWORD WINAPI Thread::PreRun(LPVOID pv) {
  Thread* thread = static_cast<Thread*>(pv);
  // From here Thread::Current on this thread returns this object instead of wrapping a new one; it
  // is cleared once Run returns.
  ThreadManager::SetCurrent(thread);
  thread->Run();
  ThreadManager::SetCurrent(nullptr);
  return 0;
}

void Thread::Stop() {
  Quit();
  Join();
}

void Thread::Run() { ProcessMessages(kForever); }

bool Thread::ProcessMessages(int cms) {
  // With cms 100 started at 5000, end is 5100; a dispatch ending at 5070 leaves the next Get 30
  // ms, and past 5100 the call returns true.
  const int64_t end = TimeMillis() + cms;
  int cmsNext = cms;
  while (true) {
    Message msg;
    // Get fails on time-out or quit; only the quit case gives false.
    if (!Get(&msg, cmsNext)) return !IsQuitting();
    Dispatch(&msg);
    if (cms != kForever) {
      const int64_t left = end - TimeMillis();
      if (left < 0) return true;
      cmsNext = static_cast<int>(left);
    }
  }
}

void Thread::Join() {
  // Waiting from the thread itself would never end, and an unstarted or already joined thread has
  // nothing to wait for.
  if (!thread_ || thread_id_ == GetCurrentThreadId()) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  thread_id_ = 0;
}

}  // namespace talk_base
