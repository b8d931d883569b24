#pragma once
// What dxgi needs of our Direct3D 11 devices: finding one behind an interface pointer, and
// textures that show a display's picture (the desktop image of output duplication).
#include <d3d11.h>
#include <machine/Displays.h>

#include <memory>

namespace winapi::d3d11 {

// Our device behind any interface of it, with a reference, and its adapter's index; nullptr
// for anything else.
ID3D11Device* DeviceOf(IUnknown* object, UINT* adapterIndex);

// A DEFAULT texture holding the picture; it reaches the GPU only when the GPU needs it, and a
// copy into a staging texture reads it straight from the display.
HRESULT CreateDesktopTexture(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc,
                             std::shared_ptr<const machine::FrameSource> frame, ID3D11Texture2D** texture);

}  // namespace winapi::d3d11
