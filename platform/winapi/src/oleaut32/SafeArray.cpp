// SAFEARRAY: arrays of automation values with their bounds, for VARIANTs of type VT_ARRAY.
#include <oleauto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The element type sits in front of the descriptor, as FADF_HAVEVARTYPE promises.
constexpr size_t kTypeSlot = 16;

// Allocate places each descriptor kTypeSlot bytes into its block, so this steps back to the start
// of the block, where the element type is stored.
VARTYPE* TypeSlot(SAFEARRAY* psa) {
  return reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - kTypeSlot);
}

// The size of one element, 0 for types an array cannot hold.
ULONG ElementSize(VARTYPE vt) {
  // SafeArrayCreate refuses any type that gives 0 here.
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(IUnknown*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// Every array made here gets FADF_HAVEVARTYPE, plus at most one flag that tells ReleaseElement,
// CopyIn and CopyOut how an element owns its value. Number types get no extra flag and are copied
// as bytes.
USHORT FeaturesOf(VARTYPE vt) {
  USHORT features = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) features |= FADF_BSTR;
  if (vt == VT_UNKNOWN) features |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) features |= FADF_DISPATCH;
  if (vt == VT_VARIANT) features |= FADF_VARIANT;
  return features;
}

// The number of elements, or false when it or the bytes they need overflow.
bool CountElements(const SAFEARRAY* psa, size_t* count) {
  // Each dimension is checked before it is multiplied in. For example, counts 3 and 4 give 12
  // elements, and any zero-sized dimension makes the total 0.
  size_t total = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    size_t n = psa->rgsabound[d].cElements;
    if (n != 0 && total > std::numeric_limits<size_t>::max() / n) return false;
    total *= n;
  }
  // The same division test on the byte size lets callers compute count * cbElements without
  // wrapping.
  if (psa->cbElements && total > std::numeric_limits<size_t>::max() / psa->cbElements) return false;
  *count = total;
  return true;
}

// Ignores the overflow result and gives 0 in that case. Arrays whose data came from AllocateData
// have already passed the check.
size_t Count(const SAFEARRAY* psa) {
  size_t count = 0;
  CountElements(psa, &count);
  return count;
}

// The descriptor keeps the bounds in reverse creation order, so its right-most bound, the
// dimension whose elements lie next to each other, is the one rgIndices[0] indexes; false when
// an index is out of bounds.
bool Offset(const SAFEARRAY* psa, const LONG* indices, size_t* offset) {
  // For example, with bounds passed as {3 elements from 0} and {4 elements from 1}, indices {2, 3}
  // give position 2 + (3 - 1) * 3 = 8, so the offset is 8 * cbElements.
  size_t position = 0;
  size_t stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - d];
    // Working in 64 bits keeps index minus lower bound from wrapping for any pair of LONGs.
    int64_t relative = static_cast<int64_t>(indices[d]) - bound.lLbound;
    if (relative < 0 || relative >= static_cast<int64_t>(bound.cElements)) return false;
    position += static_cast<size_t>(relative) * stride;
    stride *= bound.cElements;
  }
  *offset = position * psa->cbElements;
  return true;
}

// Frees what one element owns, chosen by the feature flags. Number elements own nothing, and the
// element's bytes are not zeroed.
void ReleaseElement(USHORT features, void* element) {
  if (features & FADF_BSTR) {
    SysFreeString(*static_cast<BSTR*>(element));
  } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    if (IUnknown* unknown = *static_cast<IUnknown**>(element)) unknown->Release();
  } else if (features & FADF_VARIANT) {
    VariantClear(static_cast<VARIANT*>(element));
  }
}

// Copies the value pv stands for (as SafeArrayPutElement takes it) into a cleared element.
HRESULT CopyIn(USHORT features, ULONG size, void* element, const void* pv) {
  // The BSTR is duplicated using its stored length, so embedded zeros are kept; a null BSTR stays
  // null.
  if (features & FADF_BSTR) {
    BSTR text = static_cast<BSTR>(const_cast<void*>(pv));
    BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
    if (text && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(element) = copy;
  } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unknown = static_cast<IUnknown*>(const_cast<void*>(pv));
    if (unknown) unknown->AddRef();
    *static_cast<IUnknown**>(element) = unknown;
  } else if (features & FADF_VARIANT) {
    VARIANT* target = static_cast<VARIANT*>(element);
    // The target is emptied first because VariantCopy clears its destination, and leftover bytes
    // must not be read as a value to free.
    VariantInit(target);
    return VariantCopy(target, static_cast<const VARIANT*>(pv));
  } else {
    std::memcpy(element, pv, size);
  }
  return S_OK;
}

// Copies an element out to pv, as SafeArrayGetElement hands it out.
HRESULT CopyOut(USHORT features, ULONG size, const void* element, void* pv) {
  // Each BSTR, interface or VARIANT handed out is the caller's own copy or reference, for the
  // caller to free or release.
  if (features & FADF_BSTR) {
    BSTR text = *static_cast<const BSTR*>(element);
    BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
    if (text && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(pv) = copy;
  } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unknown = *static_cast<IUnknown* const*>(element);
    if (unknown) unknown->AddRef();
    *static_cast<IUnknown**>(pv) = unknown;
  } else if (features & FADF_VARIANT) {
    VARIANT* target = static_cast<VARIANT*>(pv);
    VariantInit(target);
    return VariantCopy(target, static_cast<const VARIANT*>(element));
  } else {
    // Number elements are copied by size, so pv needs room for cbElements bytes.
    std::memcpy(pv, element, size);
  }
  return S_OK;
}

// One zeroed block holds the type slot, the descriptor and cDims bounds; SAFEARRAY already
// declares one bound, hence cDims - 1. Zeroing leaves cLocks at 0 and pvData null until
// AllocateData runs.
SAFEARRAY* Allocate(VARTYPE vt, UINT cDims) {
  size_t bytes = kTypeSlot + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  char* block = static_cast<char*>(std::calloc(1, bytes));
  if (!block) return nullptr;
  SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(block + kTypeSlot);
  *TypeSlot(psa) = vt;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = FeaturesOf(vt);
  psa->cbElements = ElementSize(vt);
  return psa;
}

void FreeDescriptor(SAFEARRAY* psa) { std::free(reinterpret_cast<char*>(psa) - kTypeSlot); }

// Reserves zeroed data for the elements; false when the count overflows or memory is short.
bool AllocateData(SAFEARRAY* psa) {
  size_t count = 0;
  if (!CountElements(psa, &count)) return false;
  // Zero elements still get room for one, so an empty array has non-null data and a null result
  // always means allocation failed.
  psa->pvData = std::calloc(count ? count : 1, psa->cbElements);
  return psa->pvData != nullptr;
}

}  // namespace

// rgsabound lists dimensions left to right, and they are stored reversed; Offset and the bound
// getters undo the reversal. An unknown element type or any failed allocation gives null.
SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  // cDims has to fit the descriptor's 16-bit field.
  if (cDims == 0 || cDims > 0xFFFF || !rgsabound || ElementSize(vt) == 0) return nullptr;
  SAFEARRAY* psa = Allocate(vt, cDims);
  if (!psa) return nullptr;
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[cDims - 1 - d] = rgsabound[d];
  if (!AllocateData(psa)) {
    FreeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound = {cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

// A locked array is refused and left whole. Otherwise every element is released, then the data,
// then the block holding the descriptor.
HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  if (psa->pvData) {
    size_t count = Count(psa);
    char* data = static_cast<char*>(psa->pvData);
    for (size_t i = 0; i < count; ++i) ReleaseElement(psa->fFeatures, data + i * psa->cbElements);
    std::free(psa->pvData);
  }
  FreeDescriptor(psa);
  return S_OK;
}

HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  // Only BSTR and interface elements may be null: they stand for an empty text or no object.
  if (!pv && !(psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))) return E_INVALIDARG;
  size_t offset = 0;
  if (!Offset(psa, rgIndices, &offset)) return DISP_E_BADINDEX;
  char* element = static_cast<char*>(psa->pvData) + offset;
  if (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)) {
    // Copy first, so that a failed copy leaves the old element as it was.
    alignas(VARIANT) char fresh[sizeof(VARIANT)] = {};
    HRESULT hr = CopyIn(psa->fFeatures, psa->cbElements, fresh, pv);
    if (FAILED(hr)) return hr;
    ReleaseElement(psa->fFeatures, element);
    std::memcpy(element, fresh, psa->cbElements);
    return S_OK;
  }
  // Number elements are overwritten in place; their copy cannot fail.
  return CopyIn(psa->fFeatures, psa->cbElements, element, pv);
}

HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  size_t offset = 0;
  if (!Offset(psa, rgIndices, &offset)) return DISP_E_BADINDEX;
  // A bad index returns DISP_E_BADINDEX before anything is written to pv.
  return CopyOut(psa->fFeatures, psa->cbElements, static_cast<char*>(psa->pvData) + offset, pv);
}

// The copy gets the same type, dimensions and bounds, which are already in stored order so need no
// reordering, plus fresh data and a lock count of 0. A null source gives S_OK with a null result.
HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  VARTYPE vt = VT_EMPTY;
  HRESULT hr = SafeArrayGetVartype(psa, &vt);
  if (FAILED(hr)) return hr;
  SAFEARRAY* copy = Allocate(vt, psa->cDims);
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  if (!AllocateData(copy)) {
    FreeDescriptor(copy);
    return E_OUTOFMEMORY;
  }
  size_t count = Count(psa);
  const char* from = static_cast<const char*>(psa->pvData);
  char* to = static_cast<char*>(copy->pvData);
  for (size_t i = 0; i < count; ++i) {
    const void* element = from + i * psa->cbElements;
    // An element as PutElement takes it: the BSTR or interface itself, else its address.
    const void* value = (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))
                            ? *static_cast<void* const*>(element)
                            : element;
    hr = CopyIn(copy->fFeatures, copy->cbElements, to + i * copy->cbElements, value);
    // Destroying the partial copy releases the elements already copied, and *ppsaOut stays null.
    if (FAILED(hr)) {
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

// nDim counts from 1 in the order the bounds were passed, so it indexes the stored array from the
// end. For example, with 2 dimensions nDim 1 reads rgsabound[1].
HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
  return S_OK;
}

HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  // Arrays made here always carry FADF_HAVEVARTYPE and the type slot; the other flags are
  // consulted only for descriptors without it.
  if (psa->fFeatures & FADF_HAVEVARTYPE) {
    *pvt = *TypeSlot(psa);
  } else if (psa->fFeatures & FADF_BSTR) {
    *pvt = VT_BSTR;
  } else if (psa->fFeatures & FADF_UNKNOWN) {
    *pvt = VT_UNKNOWN;
  } else if (psa->fFeatures & FADF_DISPATCH) {
    *pvt = VT_DISPATCH;
  } else if (psa->fFeatures & FADF_VARIANT) {
    *pvt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // cLocks is a 16-bit count. Locking at 0xFFFF is refused because wrapping to 0 would let
  // SafeArrayDestroy free a locked array.
  if (psa->cLocks == 0xFFFF) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Unlocking an unlocked array is refused, which keeps the count from wrapping to 0xFFFF.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}
