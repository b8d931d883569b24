#pragma once
// ID3DBlob: a block of bytes owned by the blob.
#include <d3dcommon.h>

#include <string>
#include <vector>

#include "shared/ComObject.h"

namespace winapi::d3dcompiler {

class D3DBlob : public ComObject<ID3D10Blob> {
 public:
  // A blob of size bytes, copied from bytes or zero-filled when bytes is null; null when
  // the memory cannot be had.
  static ID3DBlob* FromBytes(const void* bytes, size_t size);
  // Text with its terminating zero, as the compiler's messages come.
  static ID3DBlob* FromText(const std::string& text);

  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

 private:
  D3DBlob() : ComObject(IID_ID3D10Blob) {}
  std::vector<unsigned char> bytes_;
};

}  // namespace winapi::d3dcompiler
