/*
 * Declares events and mutexes, which are created or opened by name and return handles that the
 * wait functions block on. Also declares critical sections, which are in-process locks kept in a
 * CRITICAL_SECTION the caller owns. UNICODE selects the W or A form of the generic names.
 * OpenEvent and OpenMutex have only W forms, so without UNICODE they have no generic name.
 */
#pragma once
// Events, mutexes, critical sections, waits, Sleep.
#include <minwindef.h>
#include <minwinbase.h>
#include <winerror.h>

// Passed as a timeout, it makes a wait last without limit.
#define INFINITE 0xFFFFFFFF
// The most handles that WaitForMultipleObjects accepts in one call.
#define MAXIMUM_WAIT_OBJECTS 64

// A wait on several handles returns WAIT_OBJECT_0 plus the index of the signalled handle, or
// WAIT_ABANDONED_0 plus the index of an abandoned mutex; for example, index 2 signalled returns 2.
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_IO_COMPLETION 0x000000C0L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
// WAIT_TIMEOUT (258) comes from winerror.h.

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                           BOOL bInitialState, LPCWSTR lpName);
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                           BOOL bInitialState, LPCSTR lpName);
HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                           LPCWSTR lpName);
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                           LPCSTR lpName);
HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL WINAPI ReleaseMutex(HANDLE hMutex);

#ifdef UNICODE
#define CreateEvent CreateEventW
#define CreateMutex CreateMutexW
#define OpenEvent OpenEventW
#define OpenMutex OpenMutexW
#else
#define CreateEvent CreateEventA
#define CreateMutex CreateMutexA
#endif

// Returns one of the WAIT_ codes above, WAIT_TIMEOUT when the time runs out, or WAIT_FAILED.
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds);
void WINAPI Sleep(DWORD dwMilliseconds);

// The documented fields; the lock itself lives behind LockSemaphore.
typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, *PRTL_CRITICAL_SECTION;
typedef RTL_CRITICAL_SECTION CRITICAL_SECTION;
typedef PRTL_CRITICAL_SECTION PCRITICAL_SECTION;
typedef PRTL_CRITICAL_SECTION LPCRITICAL_SECTION;

// A critical section must be initialized before it is entered and deleted only when no thread
// holds it. The owning thread may enter again, which RecursionCount tracks, and must leave once
// for each enter.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                  DWORD dwSpinCount);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Returns FALSE at once instead of blocking when another thread holds the lock.
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
