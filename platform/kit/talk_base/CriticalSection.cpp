/*
 * Wraps a system critical section whose initialise and delete calls are paired with construction
 * and destruction.
 */
#include <talk_base/CriticalSection.h>

namespace talk_base {

CriticalSection::CriticalSection() { InitializeCriticalSection(&crit_); }

CriticalSection::~CriticalSection() { DeleteCriticalSection(&crit_); }

void CriticalSection::Enter() { EnterCriticalSection(&crit_); }

// Returns at once with false if another thread holds it.
bool CriticalSection::TryEnter() { return TryEnterCriticalSection(&crit_) != FALSE; }

void CriticalSection::Leave() { LeaveCriticalSection(&crit_); }

}  // namespace talk_base
