#pragma once
// A recursive lock: the thread that holds it may enter it again.
#include <mutex>

namespace talk_base {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter();
  bool TryEnter();
  void Leave();

 private:
  std::recursive_mutex mutex_;
};

}  // namespace talk_base

#include <talk_base/CritScope.h>
