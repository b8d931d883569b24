/*
 * Declares desktop duplication. QueryInterface an IDXGIOutput for IDXGIOutput1, then call
 * DuplicateOutput with a Direct3D device. After that, loop: AcquireNextFrame, read the returned
 * surface and its dirty, move and pointer data, and ReleaseFrame before the next acquire.
 * DXGI_OUTDUPL_DESC says whether the image can be mapped in system memory instead of copied on the
 * GPU.
 */
#pragma once
// DXGI 1.2: the second factory and output duplication (the desktop image of one output).
#include <dxgi.h>

extern "C" const IID IID_IDXGIOutput1;
extern "C" const IID IID_IDXGIOutputDuplication;
extern "C" const IID IID_IDXGIFactory2;

typedef struct DXGI_OUTDUPL_DESC {
  DXGI_MODE_DESC ModeDesc;
  DXGI_MODE_ROTATION Rotation;
  BOOL DesktopImageInSystemMemory;
} DXGI_OUTDUPL_DESC;

typedef struct DXGI_OUTDUPL_POINTER_POSITION {
  POINT Position;
  BOOL Visible;
} DXGI_OUTDUPL_POINTER_POSITION;

typedef enum DXGI_OUTDUPL_POINTER_SHAPE_TYPE {
  DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME = 1,
  DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR = 2,
  DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR = 4
} DXGI_OUTDUPL_POINTER_SHAPE_TYPE;

typedef struct DXGI_OUTDUPL_POINTER_SHAPE_INFO {
  UINT Type;
  UINT Width;
  UINT Height;
  UINT Pitch;
  POINT HotSpot;
} DXGI_OUTDUPL_POINTER_SHAPE_INFO;

typedef struct DXGI_OUTDUPL_MOVE_RECT {
  POINT SourcePoint;
  RECT DestinationRect;
} DXGI_OUTDUPL_MOVE_RECT;

// A LastPresentTime of zero means the frame carries no new desktop image, only pointer data.
// TotalMetadataBufferSize sizes the buffers for GetFrameDirtyRects and GetFrameMoveRects, and
// PointerShapeBufferSize sizes the buffer for GetFramePointerShape.
typedef struct DXGI_OUTDUPL_FRAME_INFO {
  LARGE_INTEGER LastPresentTime;
  LARGE_INTEGER LastMouseUpdateTime;
  UINT AccumulatedFrames;
  BOOL RectsCoalesced;
  BOOL ProtectedContentMaskedOut;
  DXGI_OUTDUPL_POINTER_POSITION PointerPosition;
  UINT TotalMetadataBufferSize;
  UINT PointerShapeBufferSize;
} DXGI_OUTDUPL_FRAME_INFO;

struct IDXGIOutputDuplication : public IDXGIObject {
  virtual void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* pDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT TimeoutInMilliseconds, DXGI_OUTDUPL_FRAME_INFO* pFrameInfo,
                                                     IDXGIResource** ppDesktopResource) = 0;
  // Buffer sizes are counted in bytes, not rectangles, so 4 dirty rects need 4 * sizeof(RECT) = 64
  // bytes. A smaller buffer fails and reports the size it needs.
  virtual HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT DirtyRectsBufferSize, RECT* pDirtyRectsBuffer,
                                                       UINT* pDirtyRectsBufferSizeRequired) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT MoveRectsBufferSize, DXGI_OUTDUPL_MOVE_RECT* pMoveRectBuffer,
                                                      UINT* pMoveRectsBufferSizeRequired) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT PointerShapeBufferSize, void* pPointerShapeBuffer,
                                                         UINT* pPointerShapeBufferSizeRequired,
                                                         DXGI_OUTDUPL_POINTER_SHAPE_INFO* pPointerShapeInfo) = 0;
  // Usable only when DesktopImageInSystemMemory is TRUE. Call UnMapDesktopSurface before
  // ReleaseFrame.
  virtual HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT* pLockedRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseFrame() = 0;
};

struct IDXGIOutput1 : public IDXGIOutput {
  virtual HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* pDevice, IDXGIOutputDuplication** ppOutputDuplication) = 0;
};

struct IDXGIFactory2 : public IDXGIFactory1 {
  virtual BOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() = 0;
};
