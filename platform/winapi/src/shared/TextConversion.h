#pragma once
// Wide text at the boundary of winapi: each WCHAR is one UTF-16 code unit; the machine
// below speaks UTF-8.
#include <windows.h>

#include <string>

namespace winapi {

// UTF-16 code units of wide text. A WCHAR above 0xFFFF (a wide literal with a character
// outside the BMP, as the Linux compiler writes it) becomes its surrogate pair.
std::u16string ToUnits(const WCHAR* text, size_t length);
std::string ToUtf8(const WCHAR* text, size_t length);
// A terminated wide string; NULL gives "".
std::string ToUtf8(LPCWSTR text);
std::wstring ToWide(const std::u16string& units);
std::wstring ToWide(const std::string& utf8);
// Copies text and its terminator into a caller's buffer of size characters. Returns the
// length without the terminator when it fits; otherwise the size needed with the terminator,
// and the buffer is left alone.
DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD size);

}  // namespace winapi
