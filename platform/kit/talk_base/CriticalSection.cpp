#include <talk_base/CriticalSection.h>

namespace talk_base {

void CriticalSection::Enter() { mutex_.lock(); }

bool CriticalSection::TryEnter() { return mutex_.try_lock(); }

void CriticalSection::Leave() { mutex_.unlock(); }

}  // namespace talk_base
