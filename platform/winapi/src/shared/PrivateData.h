#pragma once
// The private data that DXGI and Direct3D objects keep for their callers, by GUID: bytes or
// an interface (held with a reference).
#include <unknwn.h>

#include <mutex>
#include <vector>

namespace winapi {

class PrivateData {
 public:
  PrivateData() = default;
  PrivateData(const PrivateData&) = delete;
  PrivateData& operator=(const PrivateData&) = delete;
  ~PrivateData();

  HRESULT Set(REFGUID name, UINT size, const void* data);
  HRESULT SetInterface(REFGUID name, const IUnknown* object);
  // DXGI_ERROR_NOT_FOUND for an unknown name, DXGI_ERROR_MORE_DATA when the buffer is short.
  HRESULT Get(REFGUID name, UINT* size, void* data) const;

 private:
  struct Entry {
    GUID name;
    std::vector<unsigned char> bytes;
    IUnknown* object = nullptr;
  };
  void Drop(REFGUID name);
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace winapi
