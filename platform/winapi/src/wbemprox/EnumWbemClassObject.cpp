/*
 * Hands out a fixed list of WMI objects, with a mutex guarding both the list and the cursor. In
 * forward-only mode, each object's reference passes to the caller (or is released by Skip) and its
 * slot is nulled. The destructor therefore releases only what was never handed out. Otherwise
 * callers receive added references, and the list can be rewound or cloned.
 */
#include "EnumWbemClassObject.h"

#include "shared/NotImplemented.h"

namespace winapi {
namespace {

// WBEM_INFINITE arrives as -1 where long has 32 bits and as 0xFFFFFFFF where it has 64.
bool ValidTimeout(long timeout) {
  // Negative values are refused unless they are the infinite time-out.
  return timeout >= 0 || timeout == -1 || static_cast<uint32_t>(timeout) == WBEM_INFINITE;
}

}  // namespace

EnumWbemClassObject::EnumWbemClassObject(std::vector<IWbemClassObject*> objects, bool forwardOnly)
    : ComObject(IID_IEnumWbemClassObject), objects_(std::move(objects)), forwardOnly_(forwardOnly) {}

EnumWbemClassObject::~EnumWbemClassObject() {
  for (IWbemClassObject* object : objects_)
    if (object) object->Release();
}

HRESULT EnumWbemClassObject::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  if (forwardOnly_) return WBEM_E_INVALID_OPERATION;
  next_ = 0;
  return WBEM_S_NO_ERROR;
}

HRESULT EnumWbemClassObject::Next(long lTimeout, ULONG uCount, IWbemClassObject** apObjects, ULONG* puReturned) {
  if (!apObjects || !puReturned || !ValidTimeout(lTimeout)) return WBEM_E_INVALID_PARAMETER;
  std::lock_guard<std::mutex> hold(lock_);
  ULONG returned = 0;
  // The objects are all there already: no wait, whatever the time-out.
  for (; returned < uCount && next_ < objects_.size(); ++returned, ++next_) {
    // For example, with three objects, the cursor at 2 and uCount 5, one object is returned along
    // with WBEM_S_FALSE.
    apObjects[returned] = objects_[next_];
    if (forwardOnly_) {
      // The enumerator's own reference passes to the caller, so there is no AddRef; the nulled
      // slot keeps the destructor from releasing it again.
      objects_[next_] = nullptr;
    } else {
      apObjects[returned]->AddRef();
    }
  }
  *puReturned = returned;
  return returned == uCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

HRESULT EnumWbemClassObject::Skip(long lTimeout, ULONG nCount) {
  if (!ValidTimeout(lTimeout)) return WBEM_E_INVALID_PARAMETER;
  std::lock_guard<std::mutex> hold(lock_);
  ULONG skipped = 0;
  for (; skipped < nCount && next_ < objects_.size(); ++skipped, ++next_) {
    if (forwardOnly_ && objects_[next_]) {
      objects_[next_]->Release();
      objects_[next_] = nullptr;
    }
  }
  return skipped == nCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

HRESULT EnumWbemClassObject::Clone(IEnumWbemClassObject** ppEnum) {
  if (!ppEnum) return WBEM_E_INVALID_PARAMETER;
  *ppEnum = nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  if (forwardOnly_) return WBEM_E_INVALID_OPERATION;
  // The copy takes over one reference of each object, so each reference is added before the copy
  // is made; the copy starts at the same position.
  for (IWbemClassObject* object : objects_) object->AddRef();
  auto* copy = new EnumWbemClassObject(objects_, false);
  copy->next_ = next_;
  *ppEnum = copy;
  return WBEM_S_NO_ERROR;
}

// Not modelled: E_NOTIMPL.
HRESULT EnumWbemClassObject::NextAsync(ULONG, IWbemObjectSink*) {
  return winapi::NotImplemented("IEnumWbemClassObject::NextAsync");
}

}  // namespace winapi
