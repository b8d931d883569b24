#pragma once
// Strict conversions between UTF-8 and UTF-16: text that is not valid in its encoding is
// refused rather than replaced, so that nothing malformed reaches the registry or a driver.
#include <string>

// False when text is not valid UTF-8.
bool Utf8ToWide(const std::string& text, std::wstring& wide);
// False when wide holds an unpaired surrogate.
bool WideToUtf8(const std::wstring& wide, std::string& text);
