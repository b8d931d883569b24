/*
 * Compares wide texts case-insensitively with towlower, and converts wide text to the ANSI code
 * page.
 */
#include "WideText.h"

#include <windows.h>

#include <cwctype>

bool EqualsIgnoringCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::towlower(*a) != std::towlower(*b)) {
      return false;
    }
  }
  return *a == *b;
}

std::string ToAnsi(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // A size of 1 holds only the terminator, so empty input and a failed conversion both give an
  // empty string.
  if (size <= 1) {
    return std::string();
  }
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size - 1));
  return narrow;
}
