#pragma once
// What d3d11 needs of DXGI's adapters: making the object of an adapter, and finding the
// Vulkan adapter behind one.
#include <dxgi.h>

namespace winapi::dxgi {

// The adapter object of the machine's adapter index; its parent is factory, or a new
// factory when factory is null.
HRESULT CreateAdapter(IDXGIFactory* factory, UINT index, IDXGIAdapter1** adapter);
// The index of an adapter object of ours; false for anything else.
bool AdapterIndex(IDXGIAdapter* adapter, UINT* index);

}  // namespace winapi::dxgi
