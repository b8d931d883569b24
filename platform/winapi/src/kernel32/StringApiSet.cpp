// MultiByteToWideChar and WideCharToMultiByte over UTF-16 code units. The ANSI and OEM code
// pages of the machine are UTF-8; they differ from CP_UTF8 only in accepting the legacy
// flags and default-character arguments.
#include <windows.h>

#include "shared/TextConversion.h"

#include <machine/TextCodec.h>

#include <cstring>

namespace {

bool IsUtf8Page(UINT codePage) { return codePage == CP_UTF8; }

bool IsAnsiPage(UINT codePage) {
  // CP_ACP, CP_OEMCP and CP_THREAD_ACP are all converted as UTF-8.
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}

bool Overlaps(const void* a, size_t aSize, const void* b, size_t bSize) {
  const char* x = static_cast<const char*>(a);
  const char* y = static_cast<const char*>(b);
  // The ranges are half-open: they overlap when they share a byte, and ranges that only touch do
  // not.
  return x < y + bSize && y < x + aSize;
}

// The conversion with an ANSI caller's default character in place of each lone surrogate.
std::string WithDefaultChar(const std::u16string& units, char defaultChar) {
  std::string bytes;
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t unit = units[i];
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // A high surrogate followed by a low one is converted as a pair, and any other surrogate unit
    // becomes the default character. Example: units 0x41, 0xD800, 0x42 with '?' give "A?B".
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      bytes += machine::TextCodec::Utf16ToUtf8(units.substr(i, 2));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      bytes.push_back(defaultChar);
    } else {
      bytes += machine::TextCodec::Utf16ToUtf8(units.substr(i, 1));
    }
  }
  return bytes;
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (!IsUtf8Page(CodePage) && !IsAnsiPage(CodePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // CP_UTF8 accepts only MB_ERR_INVALID_CHARS. The ANSI pages also accept the legacy flags, which
  // change nothing in the conversion.
  DWORD allowed = IsUtf8Page(CodePage) ? MB_ERR_INVALID_CHARS
                                       : MB_ERR_INVALID_CHARS | MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS;
  if (dwFlags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminating NUL is counted, so the converted text and the returned count both
  // include it.
  size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  // The source and the destination may not share memory.
  if (cchWideChar > 0 && Overlaps(lpMultiByteStr, length, lpWideCharStr, cchWideChar * sizeof(WCHAR))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool invalid = false;
  std::u16string units = machine::TextCodec::Utf8ToUtf16(std::string(lpMultiByteStr, length), &invalid);
  // Without MB_ERR_INVALID_CHARS, invalid input is still converted, in whatever form Utf8ToUtf16
  // gives it.
  if (invalid && (dwFlags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // cchWideChar 0 asks only for the number of units needed, and nothing is written.
  if (cchWideChar == 0) return static_cast<int>(units.size());
  // A buffer that is too small gets nothing written.
  if (units.size() > static_cast<size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Copied one unit at a time, because WCHAR and char16_t are distinct types.
  for (size_t i = 0; i < units.size(); ++i) lpWideCharStr[i] = units[i];
  return static_cast<int>(units.size());
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  bool utf8 = IsUtf8Page(CodePage);
  if (!utf8 && !IsAnsiPage(CodePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // As with the reverse call, CP_UTF8 takes only the error flag, and the ANSI pages also accept
  // the legacy flags without acting on them.
  DWORD allowed = utf8 ? WC_ERR_INVALID_CHARS
                       : WC_ERR_INVALID_CHARS | WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS |
                             WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
  if (dwFlags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) || (utf8 && (lpDefaultChar || lpUsedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  if (cbMultiByte > 0 && Overlaps(lpWideCharStr, length * sizeof(WCHAR), lpMultiByteStr, cbMultiByte)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool invalid = false;
  std::u16string units = winapi::ToUnits(lpWideCharStr, length);
  std::string bytes = machine::TextCodec::Utf16ToUtf8(units, &invalid);
  if (invalid && (dwFlags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // Only when the input was invalid and a default character was given is the text rebuilt, with
  // that character in place of each lone surrogate.
  if (invalid && lpDefaultChar) bytes = WithDefaultChar(units, *lpDefaultChar);
  // Set to TRUE whenever the input held invalid units, even when no lpDefaultChar was given.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = invalid ? TRUE : FALSE;
  // cbMultiByte 0 returns the number of bytes needed without writing anything.
  if (cbMultiByte == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
