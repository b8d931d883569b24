// wcstombs_s over the current C locale. Each wchar_t is one UTF-16 code unit, so surrogate
// pairs are joined before the locale encodes the character.
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>

errno_t wcstombs_s(size_t* pReturnValue, char* mbstr, size_t sizeInBytes, const wchar_t* wcstr, size_t count) {
  if (pReturnValue) *pReturnValue = 0;
  if ((mbstr == nullptr && sizeInBytes > 0) || wcstr == nullptr) {
    if (mbstr && sizeInBytes > 0) mbstr[0] = 0;
    return EINVAL;
  }
  if (mbstr == nullptr) {  // asks only for the size
    size_t needed = 1;
    std::mbstate_t state{};
    char unit[MB_LEN_MAX];
    for (size_t i = 0; wcstr[i]; ++i) {
      size_t got = std::wcrtomb(unit, static_cast<wchar_t>(wcstr[i] & 0xFFFF), &state);
      if (got == static_cast<size_t>(-1)) return EILSEQ;
      needed += got;
    }
    if (pReturnValue) *pReturnValue = needed;
    return 0;
  }
  bool truncate = count == _TRUNCATE;
  size_t limit = truncate ? sizeInBytes - 1 : count;
  size_t written = 0;
  std::mbstate_t state{};
  size_t i = 0;
  for (; wcstr[i] && written < limit; ++i) {
    char32_t code = static_cast<char32_t>(wcstr[i] & 0xFFFF);
    if (code >= 0xD800 && code < 0xDC00 && (wcstr[i + 1] & 0xFC00) == 0xDC00) {
      code = 0x10000 + ((code - 0xD800) << 10) + ((wcstr[i + 1] & 0xFFFF) - 0xDC00);
      ++i;
    }
    char unit[MB_LEN_MAX];
    size_t got = std::wcrtomb(unit, static_cast<wchar_t>(code), &state);
    if (got == static_cast<size_t>(-1)) {
      mbstr[0] = 0;
      return EILSEQ;
    }
    if (written + got > limit) break;  // count reached
    if (written + got >= sizeInBytes) {
      if (truncate) break;  // as much as fits: STRUNCATE tells the caller
      mbstr[0] = 0;
      return ERANGE;
    }
    std::memcpy(mbstr + written, unit, got);
    written += got;
  }
  mbstr[written] = 0;
  if (pReturnValue) *pReturnValue = written + 1;
  return truncate && wcstr[i] ? STRUNCATE : 0;
}
