/*
 * Converts between WCHAR text, UTF-16 code units and the machine's UTF-8. Wide input passes
 * through ToUnits, which folds WCHAR values above 0xFFFF into UTF-16 before the codec sees them.
 */
#include "shared/TextConversion.h"

#include <machine/TextCodec.h>

#include <cwchar>

namespace winapi {

std::u16string ToUnits(const WCHAR* text, size_t length) {
  std::u16string units;
  units.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t value = static_cast<uint32_t>(text[i]);
    // Example: 0x1F600 less 0x10000 is 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 =
    // 0xDE00.
    if (value > 0xFFFF && value <= 0x10FFFF) {
      value -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      // Values past 0x10FFFF become U+FFFD. Other values up to 0xFFFF pass unchanged.
      units.push_back(static_cast<char16_t>(value > 0xFFFF ? 0xFFFD : value));
    }
  }
  return units;
}

std::string ToUtf8(const WCHAR* text, size_t length) {
  return machine::TextCodec::Utf16ToUtf8(ToUnits(text, length));
}

std::string ToUtf8(LPCWSTR text) { return text ? ToUtf8(text, std::wcslen(text)) : std::string(); }

// Each code unit becomes one WCHAR, so a surrogate pair stays two WCHARs.
std::wstring ToWide(const std::u16string& units) { return std::wstring(units.begin(), units.end()); }

std::wstring ToWide(const std::string& utf8) { return ToWide(machine::TextCodec::Utf8ToUtf16(utf8)); }

DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD size) {
  // Example: "abc" into a buffer of 3 returns 4 and writes nothing; into 4 it copies and returns
  // 3.
  if (!buffer || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace winapi
