#pragma once
// Duplicates the desktop output of one monitor into CPU-readable 8-bit BGRA copies,
// converting frames of other formats with a gamma shader, and draws the mouse cursor into
// the copies or into any BGRA image. One thread at a time uses an object.
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

class DX11OutputDuplicator {
 public:
  DX11OutputDuplicator();
  virtual ~DX11OutputDuplicator();
  DX11OutputDuplicator(const DX11OutputDuplicator&) = delete;
  DX11OutputDuplicator& operator=(const DX11OutputDuplicator&) = delete;

  // Success code: the duplication gave a frame without new desktop content.
  static constexpr HRESULT kNoNewFrame = 2;

  // S_OK with *outCopy a staging copy the caller releases; kNoNewFrame; E_FAIL without a
  // duplication; else the failing call's HRESULT (DXGI_ERROR_WAIT_TIMEOUT,
  // DXGI_ERROR_ACCESS_LOST, ...).
  virtual HRESULT AcquireNextFrame(UINT timeoutMs, ID3D11Texture2D** outCopy, DXGI_OUTDUPL_FRAME_INFO* frameInfo,
                                   bool drawCursor, const POINT* cursorPos);

  // Finds the output that shows the monitor and duplicates it; false after writing why.
  bool Init(HMONITOR monitor);
  const DXGI_OUTPUT_DESC& OutputDesc() const { return outputDesc_; }
  ID3D11DeviceContext* Context() const { return context_; }

  // Refreshes the cursor cache and blends the cursor at *position minus its hot spot; bits
  // NULL does nothing at all.
  void DrawCursor(BYTE* bits, UINT pitch, UINT width, UINT height, const POINT* position);
  void DrawCursorOnMappedFrame(const D3D11_MAPPED_SUBRESOURCE& mapped, const D3D11_TEXTURE2D_DESC& desc,
                               const POINT* position);

  // Every frame goes through the shader conversion (tests and benchmarks).
  void SetForceConvert(bool forceConvert) { forceConvert_ = forceConvert; }
  // Other shader sources for the next Init (tests of its failures, benchmarks).
  void SetShaderSources(const char* vertexSource, const char* pixelSource) {
    vertexSource_ = vertexSource;
    pixelSource_ = pixelSource;
  }
  // The embedded sources (benchmarks that run the conversion step by step).
  static const char* EmbeddedVertexShaderSource();
  static const char* EmbeddedPixelShaderSource();

 private:
  IDXGIAdapter1* FindAdapter(HMONITOR monitor, UINT* outputIndex);
  bool OpenDuplication(IDXGIAdapter1* adapter, UINT outputIndex);
  bool CreateShaders();
  void ReleaseDevice();
  HRESULT ConvertFrame(ID3D11Texture2D* frame, const D3D11_TEXTURE2D_DESC& frameDesc, ID3D11Texture2D** converted);
  HRESULT CopyToStaging(ID3D11Texture2D* source, ID3D11Texture2D** outCopy);
  // False when the cursor is not to be drawn.
  bool RefreshCursorCache(const POINT* position);
  void CacheCursorImage(HCURSOR cursor);
  void BlendCursor(BYTE* bits, UINT pitch, UINT width, UINT height);

  ID3D11Device* device_;
  ID3D11DeviceContext* context_;
  IDXGIOutputDuplication* duplication_;
  DXGI_OUTPUT_DESC outputDesc_;
  POINT cursorPos_;
  HCURSOR lastCursor_;
  BYTE* cursorImage_;
  UINT hotspotX_;
  UINT hotspotY_;
  INT cursorWidth_;
  INT cursorHeight_;
  INT cursorPitch_;
  ID3D11PixelShader* pixelShader_;
  ID3D11VertexShader* vertexShader_;
  bool forceConvert_;
  const char* vertexSource_;
  const char* pixelSource_;
};
