/*
 * Keeps each thread's Thread pointer in a thread_local. A thread that Thread did not start gets a
 * heap Thread on its first CurrentThread call. That object is owned by a process-wide list under a
 * mutex until UnwrapCurrentThread takes it out.
 */
#include <talk_base/ThreadManager.h>

#include <talk_base/Thread.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace talk_base {

namespace {

// Set by PreRun for started threads and by CurrentThread for wrapped ones.
thread_local Thread* t_current = nullptr;

struct Wrappings {
  std::mutex mutex;
  std::vector<std::unique_ptr<Thread>> threads;
};

// Never destroyed: other threads may still post to a wrapped thread while the process ends.
Wrappings& Wrapped() {
  static Wrappings* wrappings = new Wrappings;
  return *wrappings;
}

}  // namespace

Thread* ThreadManager::CurrentThread() {
  if (!t_current) {
    auto thread = std::make_unique<Thread>();
    t_current = thread.get();
    Wrappings& wrapped = Wrapped();
    std::lock_guard<std::mutex> lock(wrapped.mutex);
    // Only the shared list needs the lock; t_current belongs to this thread alone.
    wrapped.threads.push_back(std::move(thread));
  }
  return t_current;
}

void ThreadManager::UnwrapCurrentThread() {
  std::unique_ptr<Thread> wrapping;
  {
    Wrappings& wrapped = Wrapped();
    std::lock_guard<std::mutex> lock(wrapped.mutex);
    // A started thread's object is not in the list, so for it the call returns without change.
    auto it = std::find_if(wrapped.threads.begin(), wrapped.threads.end(),
                           [](const std::unique_ptr<Thread>& t) { return t.get() == t_current; });
    if (it == wrapped.threads.end()) return;
    // Taken out so its destructor runs at the end of the function, after the lock is released and
    // t_current is cleared.
    wrapping = std::move(*it);
    wrapped.threads.erase(it);
  }
  t_current = nullptr;
}

void ThreadManager::SetCurrent(Thread* thread) { t_current = thread; }

}  // namespace talk_base
