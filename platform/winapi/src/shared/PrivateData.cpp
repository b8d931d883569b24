/*
 * Keeps GUID-named entries in a vector under one mutex. Set and SetInterface first drop any entry
 * of the same name, so each name has at most one entry. An interface entry holds one reference,
 * which Drop or the destructor releases.
 */
#include "shared/PrivateData.h"

#include <winerror.h>

#include <cstring>

namespace winapi {

PrivateData::~PrivateData() {
  for (auto& entry : entries_)
    if (entry.object) entry.object->Release();
}

void PrivateData::Drop(REFGUID name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (IsEqualGUID(it->name, name)) {
      if (it->object) it->object->Release();
      entries_.erase(it);
      return;
    }
  }
}

HRESULT PrivateData::Set(REFGUID name, UINT size, const void* data) {
  // Data with no size is refused. Null data with size 0 goes on and only removes the entry.
  if (size && !data) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(lock_);
  Drop(name);
  if (!data) return S_OK;  // no data removes the entry
  Entry entry{name, {}, nullptr};
  entry.bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  entries_.push_back(std::move(entry));
  return S_OK;
}

HRESULT PrivateData::SetInterface(REFGUID name, const IUnknown* object) {
  std::lock_guard<std::mutex> hold(lock_);
  Drop(name);
  if (!object) return S_OK;
  IUnknown* held = const_cast<IUnknown*>(object);
  held->AddRef();
  Entry entry{name, {}, held};
  // The entry's bytes are the pointer value itself, so Get copies the interface pointer into a
  // caller buffer of sizeof(IUnknown*) bytes.
  entry.bytes.resize(sizeof(IUnknown*));
  std::memcpy(entry.bytes.data(), &held, sizeof held);
  entries_.push_back(std::move(entry));
  return S_OK;
}

HRESULT PrivateData::Get(REFGUID name, UINT* size, void* data) const {
  if (!size) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& entry : entries_) {
    if (!IsEqualGUID(entry.name, name)) continue;
    UINT needed = static_cast<UINT>(entry.bytes.size());
    // A null buffer only asks for the size, and no reference is taken.
    if (!data) {
      *size = needed;
      return S_OK;
    }
    if (*size < needed) {
      *size = needed;
      return DXGI_ERROR_MORE_DATA;
    }
    *size = needed;
    std::memcpy(data, entry.bytes.data(), needed);
    // The caller gets a reference of its own along with the copied pointer. A byte entry has no
    // object and takes none.
    if (entry.object) entry.object->AddRef();
    return S_OK;
  }
  *size = 0;
  return DXGI_ERROR_NOT_FOUND;
}

}  // namespace winapi
