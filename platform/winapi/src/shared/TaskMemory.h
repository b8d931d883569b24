#pragma once
// Texts handed to COM callers in task memory, which they free with CoTaskMemFree.
#include <combaseapi.h>

#include <cstring>
#include <string>

#include "shared/TextConversion.h"

namespace winapi {

inline LPWSTR TaskMemString(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return copy;
}

// *out gets the UTF-8 text as a wide task-memory string; E_POINTER or E_OUTOFMEMORY otherwise.
inline HRESULT HandOutString(const std::string& utf8, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = TaskMemString(ToWide(utf8));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace winapi
