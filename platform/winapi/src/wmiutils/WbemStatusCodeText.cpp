/*
 * Implements IWbemStatusCodeText: GetErrorCodeText looks a code up in a fixed table of English
 * texts, and GetFacilityCodeText names the code's source from its facility bits. Both reject a
 * null output pointer, clear the output before any later check, and accept only locale 0 and flags
 * 0. Texts are returned as newly allocated BSTRs, which the caller frees with SysFreeString.
 * Create checks for an injected failure before it allocates anything.
 */
#include "WbemStatusCodeText.h"

#include "shared/WmiFailures.h"

namespace winapi {
namespace {

struct CodeText {
  HRESULT code;
  const wchar_t* text;
};

// Searched linearly from the top, so with a duplicate code the first entry wins.
const CodeText kTexts[] = {
    {WBEM_S_NO_ERROR, L"The operation completed successfully."},
    {WBEM_S_FALSE, L"Either no more objects are available or the operation returned fewer objects than requested."},
    {WBEM_S_TIMEDOUT, L"The call timed out before all requested objects were returned."},
    {WBEM_E_FAILED, L"Generic failure."},
    {WBEM_E_NOT_FOUND, L"Not found."},
    {WBEM_E_ACCESS_DENIED, L"Access denied."},
    {WBEM_E_PROVIDER_FAILURE, L"Provider failure."},
    {WBEM_E_TYPE_MISMATCH, L"Type mismatch."},
    {WBEM_E_OUT_OF_MEMORY, L"Out of memory."},
    {WBEM_E_INVALID_CONTEXT, L"Invalid context."},
    {WBEM_E_INVALID_PARAMETER, L"Invalid parameter."},
    {WBEM_E_NOT_AVAILABLE, L"Resource is not available."},
    {WBEM_E_CRITICAL_ERROR, L"Critical error."},
    {WBEM_E_NOT_SUPPORTED, L"Not supported."},
    {WBEM_E_INVALID_NAMESPACE, L"Invalid namespace."},
    {WBEM_E_INVALID_OBJECT, L"Invalid object."},
    {WBEM_E_INVALID_CLASS, L"Invalid class."},
    {WBEM_E_INVALID_OPERATION, L"Invalid operation."},
    {WBEM_E_INVALID_QUERY, L"Invalid query."},
    {WBEM_E_INVALID_QUERY_TYPE, L"Invalid query language."},
    {WBEM_E_UNEXPECTED, L"Unexpected error."},
    {WBEM_E_ILLEGAL_OPERATION, L"Illegal operation."},
    {WBEM_E_INCOMPLETE_CLASS, L"Incomplete class."},
    {WBEM_E_READ_ONLY, L"Property is read-only."},
    {WBEM_E_INVALID_METHOD, L"Invalid method."},
    {WBEM_E_INVALID_METHOD_PARAMETERS, L"Invalid method parameters."},
    {WBEM_E_INVALID_PROPERTY, L"Invalid property."},
    {WBEM_E_INVALID_OBJECT_PATH, L"Invalid object path."},
    {WBEM_E_LOCAL_CREDENTIALS, L"User credentials cannot be used for local connections."},
    {WBEM_E_SHUTTING_DOWN, L"Shutting down."},
    {WBEM_E_TRANSPORT_FAILURE, L"Transport failure."},
    {E_ACCESSDENIED, L"Access is denied."},
    {E_INVALIDARG, L"The parameter is incorrect."},
    {E_OUTOFMEMORY, L"Not enough memory resources are available to complete this operation."},
    {E_NOTIMPL, L"Not implemented"},
    {RPC_E_TOO_LATE, L"Security must be initialized before any interfaces are marshalled or unmarshalled. It cannot be changed once initialized."},
    {CO_E_NOTINITIALIZED, L"CoInitialize has not been called."},
};

// WMI's codes: facility 4 (interface) with codes from 0x1000.
bool IsWmiCode(HRESULT code) {
  // For WBEM_E_FAILED (0x80041001), the facility is 4 and 0x1001 & 0xF000 is 0x1000, so the result
  // is true. For 0x80040154, the facility is also 4 but the masked value is 0, so the code falls
  // through to the facility switch and reads "Windows".
  return HRESULT_FACILITY(code) == 4 && (static_cast<uint32_t>(code) & 0xF000) >= 0x1000;
}

HRESULT HandOutText(const wchar_t* text, BSTR* out) {
  *out = SysAllocString(text);
  // If SysAllocString fails, *out stays null and the call reports out of memory instead of
  // success.
  return *out ? WBEM_S_NO_ERROR : WBEM_E_OUT_OF_MEMORY;
}

}  // namespace

WbemStatusCodeText::WbemStatusCodeText() : ComObject(IID_IWbemStatusCodeText) {}

HRESULT WbemStatusCodeText::Create(REFIID riid, void** object) {
  // A nonzero injected result is returned as the failure, and no object is created.
  if (HRESULT hr = InjectedWmiFailure("WbemStatusCodeText")) return hr;
  return HandOut(new WbemStatusCodeText(), riid, object);
}

HRESULT WbemStatusCodeText::GetErrorCodeText(HRESULT hRes, LCID LocaleId, long lFlags, BSTR* MessageText) {
  if (!MessageText) return WBEM_E_INVALID_PARAMETER;
  *MessageText = nullptr;
  // *MessageText has already been set to null, so every failure after the pointer check leaves the
  // caller holding null.
  if (LocaleId != 0 || lFlags != 0) return WBEM_E_INVALID_PARAMETER;
  for (const CodeText& entry : kTexts)
    if (entry.code == hRes) return HandOutText(entry.text, MessageText);
  // A code missing from the table fails, and *MessageText stays null.
  return WBEM_E_FAILED;
}

HRESULT WbemStatusCodeText::GetFacilityCodeText(HRESULT hRes, LCID LocaleId, long lFlags, BSTR* MessageText) {
  if (!MessageText) return WBEM_E_INVALID_PARAMETER;
  *MessageText = nullptr;
  if (LocaleId != 0 || lFlags != 0) return WBEM_E_INVALID_PARAMETER;
  if (IsWmiCode(hRes)) return HandOutText(L"WMI", MessageText);
  // For example, E_ACCESSDENIED (0x80070005) has facility 7, which is neither RPC (1) nor SSPI
  // (9), so it reads "Windows".
  switch (HRESULT_FACILITY(hRes)) {
    case 1:
      return HandOutText(L"RPC", MessageText);
    case 9:
      return HandOutText(L"SSPI", MessageText);
    default:
      return HandOutText(L"Windows", MessageText);
  }
}

}  // namespace winapi
