// FormatMessageW for the system's error texts, each ended with "\r\n" as Windows ends them.
#include <windows.h>

#include <machine/ErrorText.h>
#include <machine/TextCodec.h>

#include <optional>
#include <string>

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize,
                            va_list*) {
  // Only the system's texts, without inserts, into the caller's buffer.
  const DWORD kSupported = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if ((dwFlags & ~FORMAT_MESSAGE_MAX_WIDTH_MASK) != kSupported || !lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::optional<std::string> text = machine::ErrorText(dwMessageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  std::u16string units = machine::TextCodec::Utf8ToUtf16(*text + "\r\n");
  if (units.size() + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < units.size(); ++i) lpBuffer[i] = static_cast<WCHAR>(units[i]);
  lpBuffer[units.size()] = L'\0';
  return static_cast<DWORD>(units.size());
}
