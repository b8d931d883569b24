/*
 * Wraps Win32 wait handles. CSyncObject owns, closes and waits on a handle, and CMutex creates a
 * mutex for it. CSingleLock records whether it holds its object, so its destructor releases only
 * what it acquired.
 */
#include <afxmt.h>

CSyncObject::~CSyncObject() {
  if (m_hObject) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD dwTimeout) {
  DWORD result = WaitForSingleObject(m_hObject, dwTimeout);
  // An abandoned mutex still passes to the waiter, so that wait counts as locked.
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

CMutex::CMutex(BOOL bInitiallyOwn, LPCWSTR lpszName, LPSECURITY_ATTRIBUTES lpsaAttribute) {
  m_hObject = CreateMutexW(lpsaAttribute, bInitiallyOwn, lpszName);
}

BOOL CMutex::Unlock() { return ReleaseMutex(m_hObject); }

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock) : object_(pObject) {
  if (bInitialLock) Lock();
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD dwTimeout) {
  locked_ = object_->Lock(dwTimeout);
  return locked_;
}

BOOL CSingleLock::Unlock() {
  if (!locked_) return TRUE;
  // If the release fails, the lock still counts as held.
  locked_ = !object_->Unlock();
  return !locked_;
}
