/*
 * Builds blobs. FromBytes allocates without throwing, sizes the vector and copies the bytes,
 * handing back null if any allocation fails. FromText keeps the terminating zero.
 */
#include "d3dcompiler/D3DBlob.h"

#include <cstring>
#include <new>

namespace winapi::d3dcompiler {

ID3DBlob* D3DBlob::FromBytes(const void* bytes, size_t size) {
  D3DBlob* blob = new (std::nothrow) D3DBlob();
  if (!blob) return nullptr;
  try {
    blob->bytes_.resize(size);
  } catch (const std::bad_alloc&) {
    blob->Release();
    return nullptr;
  }
  if (bytes && size) std::memcpy(blob->bytes_.data(), bytes, size);
  return blob;
}

ID3DBlob* D3DBlob::FromText(const std::string& text) { return FromBytes(text.c_str(), text.size() + 1); }

}  // namespace winapi::d3dcompiler
