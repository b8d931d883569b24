// BSTR and VARIANT helpers.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

namespace {

// The byte count sits in the 32 bits just before the first character.
constexpr size_t kPrefix = sizeof(uint32_t);

// Steps back from a BSTR's first character to its 32-bit byte count. That address is also the
// start of the malloc block, which SysFreeString hands to free.
uint32_t* PrefixOf(BSTR text) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

}  // namespace

// Lays out one block as byte count, ui characters and a terminating zero, and returns the address
// just past the count. For example, ui 3 with a 2-byte OLECHAR gives 6 bytes, a block of 4 + 6 + 2
// = 12 bytes and a stored prefix of 6.
BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  size_t bytes = static_cast<size_t>(ui) * sizeof(OLECHAR);
  // The byte count must fit in the 32-bit prefix, so a larger length gives null rather than a
  // wrapped count.
  if (bytes > UINT32_MAX - sizeof(OLECHAR)) return nullptr;
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  BSTR text = reinterpret_cast<BSTR>(block + kPrefix);
  *PrefixOf(text) = static_cast<uint32_t>(bytes);
  if (strIn) {
    std::memcpy(text, strIn, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  text[ui] = 0;
  return text;
}

// Counts characters up to the first zero and allocates that many. A null pointer gives null rather
// than an empty text.
BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  UINT length = 0;
  while (psz[length]) ++length;
  return SysAllocStringLen(psz, length);
}

// Frees the whole block starting from its prefix; null is ignored.
void WINAPI SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(PrefixOf(bstrString));
}

// Reads the stored count, so embedded zeros do not shorten the result; null counts as 0.
UINT WINAPI SysStringByteLen(BSTR bstr) { return bstr ? *PrefixOf(bstr) : 0; }

UINT WINAPI SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

// Only the tag is set; the rest of the VARIANT keeps whatever bytes it had.
void WINAPI VariantInit(VARIANTARG* pvarg) { pvarg->vt = VT_EMPTY; }

HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  // A by-reference value does not own what it points to, so only the tag is reset.
  if (pvarg->vt & VT_BYREF) {
    pvarg->vt = VT_EMPTY;
    return S_OK;
  }
  // An array value owns its SAFEARRAY. If the array cannot be destroyed, for example because it is
  // locked, the variant keeps both the array and its tag.
  if (pvarg->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayDestroy(pvarg->parray);
    if (FAILED(hr)) return hr;
    pvarg->vt = VT_EMPTY;
    return S_OK;
  }
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (pvarg->pdispVal) pvarg->pdispVal->Release();
      break;
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      break;
    default:
      // Records are not offered: leave such a value alone.
      return DISP_E_BADVARTYPE;
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

// Builds the copy aside and clears the destination only after the copy has succeeded. If clearing
// fails, the copy is released again, so the destination ends up either untouched or wholly
// replaced.
HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  // Copying a value onto itself does nothing, which also keeps the clear below from freeing the
  // source.
  if (pvargDest == pvargSrc) return S_OK;
  VARIANT copy = *pvargSrc;
  if (pvargSrc->vt & VT_BYREF) {
    // A reference is copied as the reference.
  } else if (pvargSrc->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
    if (FAILED(hr)) return hr;
  } else if (pvargSrc->vt == VT_BSTR) {
    if (pvargSrc->bstrVal) {
      copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    }
  } else if (pvargSrc->vt == VT_UNKNOWN || pvargSrc->vt == VT_DISPATCH) {
    if (pvargSrc->punkVal) pvargSrc->punkVal->AddRef();
  } else {
    // Clearing a bitwise copy of a value type frees nothing; it only tells whether the type is
    // known.
    VARIANT probe = *pvargSrc;
    // Types VariantClear does not know cannot be copied either.
    if (VariantClear(&probe) == DISP_E_BADVARTYPE) return DISP_E_BADVARTYPE;
  }
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}
