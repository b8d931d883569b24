// Critical sections: recursive locks of one process.
#include <windows.h>

#include <cstring>
#include <mutex>

namespace {

// The mutex pointer lives in LockSemaphore, so the section must have been initialised and not yet
// deleted before any of the calls below use it.
std::recursive_mutex* LockOf(LPCRITICAL_SECTION section) {
  return static_cast<std::recursive_mutex*>(section->LockSemaphore);
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  std::memset(lpCriticalSection, 0, sizeof(*lpCriticalSection));
  // LockCount and the zeroed fields only fill the Windows structure; entering, trying and leaving
  // use nothing but the mutex.
  lpCriticalSection->LockCount = -1;
  lpCriticalSection->LockSemaphore = new std::recursive_mutex;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                  DWORD dwSpinCount) {
  InitializeCriticalSection(lpCriticalSection);
  // The spin count is stored for callers that read the structure; EnterCriticalSection never spins
  // on it.
  lpCriticalSection->SpinCount = dwSpinCount;
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  // The mutex is recursive: the owning thread may enter again without blocking, and must leave as
  // many times as it entered before another thread gets in.
  LockOf(lpCriticalSection)->lock();
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return LockOf(lpCriticalSection)->try_lock() ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  LockOf(lpCriticalSection)->unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  // The field is cleared after freeing, so the structure holds no pointer to the freed mutex.
  delete LockOf(lpCriticalSection);
  lpCriticalSection->LockSemaphore = nullptr;
}
