#pragma once
// Outputs (the machine's displays) and their duplication.
#include <d3d11.h>
#include <dxgi1_2.h>
#include <machine/Displays.h>

namespace winapi::dxgi {

IDXGIOutput* CreateOutput(IDXGIAdapter* adapter, const machine::Display& display);
IDXGIOutputDuplication* CreateDuplication(IDXGIOutput* output, ID3D11Device* device, const machine::Display& display);

// The display's fields as DXGI describes an output.
DXGI_OUTPUT_DESC OutputDesc(const machine::Display& display);

}  // namespace winapi::dxgi
