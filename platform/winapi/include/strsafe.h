/*
 * One template serves both the wide and the narrow copy; it copies at most cchDest-1 characters
 * and then writes the terminator. StringCchLengthW scans at most cchMax characters, and
 * StringCchPrintfA formats through vsnprintf. All counts are in characters, not bytes, and any
 * count above STRSAFE_MAX_CCH is rejected.
 */
#pragma once
// Bounded string copies and formatting: the result always ends in a terminator, and a text
// that does not fit is cut and reported.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057L)
#define STRSAFE_E_END_OF_FILE ((HRESULT)0x80070026L)

typedef WCHAR* STRSAFE_LPWSTR;
typedef const WCHAR* STRSAFE_LPCWSTR;
typedef CHAR* STRSAFE_LPSTR;
typedef const CHAR* STRSAFE_LPCSTR;

namespace strsafe_detail {
template <class Char>
inline HRESULT CopyBounded(Char* dest, size_t cchDest, const Char* src) {
  if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH) {
    if (dest && cchDest > 0 && cchDest <= STRSAFE_MAX_CCH) *dest = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t i = 0;
  // Stops one short of cchDest to leave room for the terminator. For example, with cchDest 4 and
  // source "hello", "hel" is copied and the NUL is written at index 3. Since src[3] is 'l' rather
  // than a NUL, the copy reports STRSAFE_E_INSUFFICIENT_BUFFER.
  for (; i + 1 < cchDest && src[i] != 0; ++i) dest[i] = src[i];
  dest[i] = 0;
  return src[i] == 0 ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}
}  // namespace strsafe_detail

inline HRESULT StringCchCopyW(STRSAFE_LPWSTR pszDest, size_t cchDest, STRSAFE_LPCWSTR pszSrc) {
  return strsafe_detail::CopyBounded(pszDest, cchDest, pszSrc);
}

inline HRESULT StringCchCopyA(STRSAFE_LPSTR pszDest, size_t cchDest, STRSAFE_LPCSTR pszSrc) {
  return strsafe_detail::CopyBounded(pszDest, cchDest, pszSrc);
}

inline HRESULT StringCchLengthW(STRSAFE_LPCWSTR psz, size_t cchMax, size_t* pcchLength) {
  if (!psz || cchMax > STRSAFE_MAX_CCH) {
    if (pcchLength) *pcchLength = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t n = 0;
  while (n < cchMax && psz[n] != 0) ++n;
  // Reaching cchMax without finding a NUL means the text is too long. With cchMax 3, "abc" gives n
  // 3 and fails, while "ab" gives length 2.
  if (n == cchMax) {
    if (pcchLength) *pcchLength = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  if (pcchLength) *pcchLength = n;
  return S_OK;
}

inline HRESULT StringCchPrintfA(STRSAFE_LPSTR pszDest, size_t cchDest, STRSAFE_LPCSTR pszFormat, ...) {
  if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  va_list args;
  va_start(args, pszFormat);
  int written = std::vsnprintf(pszDest, cchDest, pszFormat, args);
  va_end(args);
  if (written < 0) {
    *pszDest = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  // vsnprintf returns the length it would have written, so a value of cchDest or more means the
  // output was cut. With cchDest 5 and "hello", it returns 5, leaves "hell" in the buffer and
  // reports the shortage.
  return static_cast<size_t>(written) < cchDest ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

// The unsuffixed names map only to the wide forms.
#define StringCchCopy StringCchCopyW
#define StringCchLength StringCchLengthW
