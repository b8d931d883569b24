// PROPVARIANT helpers: what a value owns lives in task memory (texts, blobs, CLSIDs), BSTRs
// and interfaces as usual.
#include <objbase.h>
#include <propidl.h>

#include <cstring>

// Frees what the value owns according to its type tag, then resets it with PropVariantInit, so a
// cleared value can be cleared again. A null pointer is taken as nothing to do.
HRESULT WINAPI PropVariantClear(PROPVARIANT* pvar) {
  if (!pvar) return S_OK;
  switch (pvar->vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4:
    case VT_UI4: case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8:
    case VT_BOOL: case VT_ERROR: case VT_FILETIME: case VT_DATE: case VT_CY: case VT_HRESULT:
      break;
    case VT_LPSTR:
      CoTaskMemFree(pvar->pszVal);
      break;
    case VT_LPWSTR:
      CoTaskMemFree(pvar->pwszVal);
      break;
    case VT_CLSID:
      CoTaskMemFree(pvar->puuid);
      break;
    case VT_BLOB:
      CoTaskMemFree(pvar->blob.pBlobData);
      break;
    case VT_BSTR:
      SysFreeString(pvar->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvar->punkVal) pvar->punkVal->Release();
      break;
    // An unlisted type returns before PropVariantInit, so the value and whatever it points to are
    // left untouched.
    default:
      return DISP_E_BADVARTYPE;
  }
  PropVariantInit(pvar);
  return S_OK;
}

namespace {

// Copies a zero-terminated text, terminator included, into task memory. Null gives null, and so
// does a failed allocation; callers tell the two apart by checking the source.
template <class Char>
Char* DuplicateText(const Char* text) {
  if (!text) return nullptr;
  size_t length = 0;
  while (text[length]) ++length;
  auto* copy = static_cast<Char*>(CoTaskMemAlloc((length + 1) * sizeof(Char)));
  if (copy) std::memcpy(copy, text, (length + 1) * sizeof(Char));
  return copy;
}

}  // namespace

// Starts from a bitwise copy of the source and replaces each owned pointer with a fresh copy or an
// added reference. pvarDest is written only at the end, so an early E_OUTOFMEMORY leaves it as it
// was. Its old contents are not cleared first.
HRESULT WINAPI PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc) {
  if (!pvarDest || !pvarSrc) return E_INVALIDARG;
  PROPVARIANT copy = *pvarSrc;
  switch (pvarSrc->vt) {
    case VT_LPSTR:
      copy.pszVal = DuplicateText(pvarSrc->pszVal);
      if (pvarSrc->pszVal && !copy.pszVal) return E_OUTOFMEMORY;
      break;
    case VT_LPWSTR:
      copy.pwszVal = DuplicateText(pvarSrc->pwszVal);
      if (pvarSrc->pwszVal && !copy.pwszVal) return E_OUTOFMEMORY;
      break;
    case VT_CLSID:
      if (pvarSrc->puuid) {
        copy.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
        if (!copy.puuid) return E_OUTOFMEMORY;
        *copy.puuid = *pvarSrc->puuid;
      }
      break;
    case VT_BLOB:
      if (pvarSrc->blob.cbSize) {
        copy.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(pvarSrc->blob.cbSize));
        if (!copy.blob.pBlobData) return E_OUTOFMEMORY;
        std::memcpy(copy.blob.pBlobData, pvarSrc->blob.pBlobData, pvarSrc->blob.cbSize);
      }
      break;
    case VT_BSTR:
      copy.bstrVal = pvarSrc->bstrVal ? SysAllocStringLen(pvarSrc->bstrVal, SysStringLen(pvarSrc->bstrVal)) : nullptr;
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (copy.punkVal) copy.punkVal->AddRef();
      break;
    // Value types, such as numbers and dates, are already complete after the bitwise copy.
    default:
      break;
  }
  *pvarDest = copy;
  return S_OK;
}
