// The multimedia timer: the tick count in milliseconds, kept to 32 bits.
#include <mmsystem.h>

DWORD WINAPI timeGetTime() { return static_cast<DWORD>(GetTickCount64()); }

// The clock already has millisecond resolution; a period is accepted as Windows accepts it.
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT WINAPI timeEndPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
