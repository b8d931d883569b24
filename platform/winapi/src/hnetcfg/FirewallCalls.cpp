/*
 * Implements the helpers each firewall object calls first: store-driven absent classes and
 * injected call failures, BSTR conversion, case-blind names and property reads. Every check reads
 * the store anew, and an exception from reading it becomes the HRESULT of CurrentFailureHresult.
 */
#include "FirewallCalls.h"

#include "shared/StoreFailures.h"

#include <machine/Firewall.h>
#include <machine/WindowsVersion.h>

namespace winapi {

// Every call looks at the store first, so a store that cannot be read fails the call here.
HRESULT InjectedFailure(const char* call) try {
  machine::FirewallState state = machine::ReadFirewall();
  auto failing = state.failingCalls.find(call);
  // A call absent from failingCalls gives S_OK; a listed one returns its stored code as an
  // HRESULT.
  return failing == state.failingCalls.end() ? S_OK : static_cast<HRESULT>(failing->second);
} catch (...) {
  return CurrentFailureHresult();
}

HRESULT ClassAvailable(const char* className, DWORD majorVersion) try {
  // Absence or a too-old major version gives REGDB_E_CLASSNOTREG before any injected failure; the
  // default 0 admits every version.
  if (machine::ReadFirewall().absentClasses.count(className) || machine::ReadWindowsVersion().major < majorVersion)
    return REGDB_E_CLASSNOTREG;
  return InjectedFailure(className);
} catch (...) {
  return CurrentFailureHresult();
}

// A null BSTR becomes an empty string.
std::wstring FromBstr(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  // Only ASCII A to Z are folded; other letters must match exactly.
  auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// E_POINTER comes before the failure check, and an empty value yields a null BSTR rather than an
// allocated empty one.
HRESULT ReadText(const char* call, const std::wstring& value, BSTR* out) {
  if (!out) return E_POINTER;
  if (HRESULT hr = InjectedFailure(call)) return hr;
  *out = value.empty() ? nullptr : SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  return S_OK;
}

HRESULT ReadFlag(const char* call, bool value, VARIANT_BOOL* out) {
  // True maps to VARIANT_TRUE, which is -1, not 1.
  return ReadValue(call, value ? VARIANT_TRUE : VARIANT_FALSE, out);
}

}  // namespace winapi
