#pragma once
// The exports of Skarvel.dll: desktop duplication of one monitor into CPU-readable BGRA copies
// with the mouse cursor drawn in. A handle is used from one thread at a time.
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

extern "C" {

// true and *outHandle a new handle; false and *outHandle NULL.
bool SkarvelInit(void** outHandle, HMONITOR monitor);
// NULL is ignored.
void SkarvelDestroy(void* handle);
// *out points into the object until SkarvelDestroy; out NULL writes nothing.
HRESULT SkarvelGetOutputDescription(void* handle, const DXGI_OUTPUT_DESC** out);
// S_OK with *outCopy (the caller releases it); 2 when no new frame was accumulated; else the
// failing HRESULT. cursorPos must point to a POINT when drawCursor is true.
HRESULT SkarvelAcquireNextFrame(void* handle, UINT timeoutMs, ID3D11Texture2D** outCopy, bool drawCursor,
                                const POINT* cursorPos);
HRESULT SkarvelMap(void* handle, ID3D11Texture2D* texture, D3D11_MAPPED_SUBRESOURCE* out);
void SkarvelUnmap(void* handle, ID3D11Texture2D* texture);
// Draws the cursor into a BGRA image of the caller's; S_OK also when nothing was drawn.
HRESULT SkarvelDrawCursor(void* handle, BYTE* bits, UINT pitch, UINT width, UINT height, const POINT* cursorPos);

}  // extern "C"
