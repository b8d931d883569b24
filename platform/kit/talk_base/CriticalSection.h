#pragma once
// A recursive lock: the thread that holds it may enter it again. A critical section of the
// system.
#include <windows.h>

namespace talk_base {

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter();
  bool TryEnter();
  void Leave();

 private:
  CRITICAL_SECTION crit_;
};

}  // namespace talk_base

#include <talk_base/CritScope.h>
