/*
 * Provides the root runtime-class record and a memory-exception thrower. Also provides
 * CFile::GetStatus, which reads a file's times, size and attributes through a one-entry directory
 * search and converts the FILETIME stamps to Unix seconds for CTime.
 */
#include <afx.h>

#include <fileapi.h>

#include <cwchar>

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void AfxThrowMemoryException() { throw new CMemoryException(); }

namespace {

// FILETIME counts 100-nanosecond ticks from its own epoch. Dividing by 10,000,000 gives seconds,
// and subtracting 11,644,473,600 (the seconds between that epoch and the Unix one) rebases them,
// so 116,444,736,000,000,000 ticks become 0.
int64_t UnixTime(const FILETIME& time) {
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

}  // namespace

BOOL CFile::GetStatus(LPCWSTR lpszFileName, CFileStatus& rStatus) {
  if (!lpszFileName || !*lpszFileName) return FALSE;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(lpszFileName, &data);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(search);
  rStatus.m_ctime = CTime(UnixTime(data.ftCreationTime));
  rStatus.m_mtime = CTime(UnixTime(data.ftLastWriteTime));
  rStatus.m_atime = CTime(UnixTime(data.ftLastAccessTime));
  rStatus.m_size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  rStatus.m_attribute = static_cast<BYTE>(data.dwFileAttributes & 0xFF);
  // The name is stored as given, not expanded, and cut to MAX_PATH - 1 characters; the next line
  // terminates it because wcsncpy adds no null when the source is that long.
  std::wcsncpy(rStatus.m_szFullName, lpszFileName, MAX_PATH - 1);
  rStatus.m_szFullName[MAX_PATH - 1] = L'\0';
  return TRUE;
}
