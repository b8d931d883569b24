// The exported functions: a plain C face over DX11OutputDuplicator.
#include "Skarvel.h"

#include "DX11OutputDuplicator.h"

#include <new>

namespace {

// There is no check here: handle must come from SkarvelInit and not yet be destroyed.
DX11OutputDuplicator* Duplicator(void* handle) { return static_cast<DX11OutputDuplicator*>(handle); }

}  // namespace

bool SkarvelInit(void** outHandle, HMONITOR monitor) {
  if (!outHandle) return false;
  *outHandle = NULL;
  // Uses nothrow new, so a failed allocation returns false instead of throwing out through the C
  // interface.
  DX11OutputDuplicator* duplicator = new (std::nothrow) DX11OutputDuplicator();
  if (!duplicator) return false;
  // A failed Init deletes the object; *outHandle stays NULL.
  if (!duplicator->Init(monitor)) {
    delete duplicator;
    return false;
  }
  *outHandle = duplicator;
  return true;
}

// Deleting NULL does nothing, which is why a NULL handle is ignored.
void SkarvelDestroy(void* handle) { delete Duplicator(handle); }

HRESULT SkarvelGetOutputDescription(void* handle, const DXGI_OUTPUT_DESC** out) {
  if (!handle) return E_FAIL;
  if (out) *out = &Duplicator(handle)->OutputDesc();
  return S_OK;
}

HRESULT SkarvelAcquireNextFrame(void* handle, UINT timeoutMs, ID3D11Texture2D** outCopy, bool drawCursor,
                                const POINT* cursorPos) {
  if (!handle) return E_FAIL;
  DXGI_OUTDUPL_FRAME_INFO frameInfo;  // the caller does not see it
  return Duplicator(handle)->AcquireNextFrame(timeoutMs, outCopy, &frameInfo, drawCursor, cursorPos);
}

HRESULT SkarvelMap(void* handle, ID3D11Texture2D* texture, D3D11_MAPPED_SUBRESOURCE* out) {
  if (!handle) return E_FAIL;
  // Maps on the duplicator's own context; read and write access matches the staging copies that
  // SkarvelAcquireNextFrame returns.
  return Duplicator(handle)->Context()->Map(texture, 0, D3D11_MAP_READ_WRITE, 0, out);
}

void SkarvelUnmap(void* handle, ID3D11Texture2D* texture) {
  if (!handle) return;
  Duplicator(handle)->Context()->Unmap(texture, 0);
}

HRESULT SkarvelDrawCursor(void* handle, BYTE* bits, UINT pitch, UINT width, UINT height, const POINT* cursorPos) {
  if (!handle) return E_FAIL;
  Duplicator(handle)->DrawCursor(bits, pitch, width, height, cursorPos);
  return S_OK;
}
