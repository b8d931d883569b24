/*
 * Tests build a Gpu, compile shaders with Compile into Com blobs, describe textures with
 * TextureDesc, and fetch results with ReadBack, which uses TextureDesc and the Gpu's device and
 * context itself. Every creation call receives its output through Com::Out, which releases
 * whatever the pointer held before, so one Com can be filled several times without leaking.
 * Gpu::Create and the callers' checks use gtest assertions, so a failed ASSERT only returns from
 * the helper; callers wrap Create in ASSERT_NO_FATAL_FAILURE to stop the test.
 */
#pragma once
// Helpers of the graphics tests: an owning interface pointer, a device on the machine's
// default adapter, shader compilation and reading back a texture.
#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace graphics_test {

// Releases its interface when it goes.
template <class T>
class Com {
 public:
  Com() = default;
  // Takes over an existing reference without calling AddRef.
  explicit Com(T* p) : p_(p) {}
  // Copying is disabled so that two Com objects never release the same reference. Moving is not
  // declared either, so a Com stays where it is created.
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { Reset(); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Releases any held interface first. This is why code.Out() can be passed to a second call on
  // the same Com without leaking the first blob.
  T** Out() {
    Reset();
    return &p_;
  }
  // For calls that take void**, such as QueryInterface and CreateDXGIFactory1.
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

struct Gpu {
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
  // A device of the default adapter; the test fails when there is none.
  void Create() {
    D3D_FEATURE_LEVEL level{};
    // A null adapter with the hardware driver type selects the default adapter. The null
    // feature-level list lets the runtime choose, and the test then requires the chosen level to
    // be exactly 11_0.
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                      device.Out(), &level, context.Out()));
    ASSERT_EQ(D3D_FEATURE_LEVEL_11_0, level);
  }
};

inline HRESULT Compile(const std::string& source, const char* entry, const char* target, Com<ID3DBlob>& code,
                       std::string* messages = nullptr) {
  Com<ID3DBlob> errors;
  // No source name, macros, include handler or flags are used.
  HRESULT hr = D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, entry, target, 0, 0, code.Out(),
                          errors.Out());
  // messages is cleared even on success, so text from an earlier call is not left behind.
  if (messages) {
    messages->clear();
    // The error blob's text is read up to its terminating zero.
    if (errors) messages->assign(static_cast<const char*>(errors->GetBufferPointer()));
  }
  return hr;
}

inline D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind,
                                        UINT cpu = 0) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  // One mip, one array slice and no multisampling. A zero cpu argument gives no CPU access.
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc = {1, 0};
  desc.Usage = usage;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = cpu;
  return desc;
}

// Copies the texture into a new staging texture and returns its rows, packed.
inline std::vector<uint8_t> ReadBack(Gpu& gpu, ID3D11Texture2D* texture, UINT bytesPerPixel) {
  D3D11_TEXTURE2D_DESC desc;
  texture->GetDesc(&desc);
  D3D11_TEXTURE2D_DESC staging =
      TextureDesc(desc.Width, desc.Height, desc.Format, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
  Com<ID3D11Texture2D> copy;
  EXPECT_EQ(S_OK, gpu.device->CreateTexture2D(&staging, nullptr, copy.Out()));
  // EXPECT is used rather than ASSERT because the function returns a value. On failure it returns
  // an empty vector, which the callers' size or content comparisons then reject.
  if (!copy) return {};
  gpu.context->CopyResource(copy.Get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  EXPECT_EQ(S_OK, gpu.context->Map(copy.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  if (!mapped.pData) return {};
  // The mapped rows may be padded beyond the packed width.
  EXPECT_GE(mapped.RowPitch, desc.Width * bytesPerPixel);
  std::vector<uint8_t> rows(static_cast<size_t>(desc.Width) * bytesPerPixel * desc.Height);
  // Copies row by row to drop the padding. Example: a 17-pixel row at 4 bytes copies 68 bytes,
  // then skips to the next RowPitch.
  for (UINT y = 0; y < desc.Height; ++y)
    std::memcpy(&rows[static_cast<size_t>(y) * desc.Width * bytesPerPixel],
                static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch,
                desc.Width * bytesPerPixel);
  // Unmapped before returning; rows already holds its own copy.
  gpu.context->Unmap(copy.Get(), 0);
  return rows;
}

}  // namespace graphics_test
