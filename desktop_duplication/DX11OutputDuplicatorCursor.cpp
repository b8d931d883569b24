// The cursor cache of the duplicator and the blend of the cursor into a BGRA image.
#include "DX11OutputDuplicator.h"

#include "CursorBlend.h"
#include "CursorImage.h"

#include <cstdlib>
#include <cstring>

void DX11OutputDuplicator::DrawCursor(BYTE* bits, UINT pitch, UINT width, UINT height, const POINT* position) {
  if (!bits) return;
  if (RefreshCursorCache(position)) BlendCursor(bits, pitch, width, height);
}

void DX11OutputDuplicator::DrawCursorOnMappedFrame(const D3D11_MAPPED_SUBRESOURCE& mapped,
                                                   const D3D11_TEXTURE2D_DESC& desc, const POINT* position) {
  DrawCursor(static_cast<BYTE*>(mapped.pData), mapped.RowPitch, desc.Width, desc.Height, position);
}

bool DX11OutputDuplicator::RefreshCursorCache(const POINT* position) {
  CURSORINFO info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  if (!GetCursorInfo(&info)) return cursorImage_ != NULL;  // the cache, at the position last given
  if (position) cursorPos_ = *position;
  if (!(info.flags & CURSOR_SHOWING)) return false;
  if (info.hCursor != lastCursor_) CacheCursorImage(info.hCursor);
  return cursorImage_ != NULL;
}

// A cursor whose image cannot be built stays undrawn until the handle changes.
void DX11OutputDuplicator::CacheCursorImage(HCURSOR cursor) {
  HICON copy = CopyIcon(cursor);
  lastCursor_ = cursor;
  free(cursorImage_);
  cursorImage_ = NULL;
  if (!copy) return;
  ICONINFO icon;
  if (GetIconInfo(copy, &icon)) {
    hotspotX_ = icon.xHotspot;
    hotspotY_ = icon.yHotspot;
    cursorImage_ = BuildCursorImage(icon, &cursorWidth_, &cursorHeight_, &cursorPitch_);
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    if (icon.hbmMask) DeleteObject(icon.hbmMask);
  }
  DestroyIcon(copy);
}

// The visible part of the cursor at cursorPos_ minus the hot spot. A cursor whose top lies
// above the image is not drawn.
void DX11OutputDuplicator::BlendCursor(BYTE* bits, UINT pitch, UINT width, UINT height) {
  const LONGLONG x0 = static_cast<LONGLONG>(cursorPos_.x) - static_cast<LONGLONG>(hotspotX_);
  const LONGLONG y0 = static_cast<LONGLONG>(cursorPos_.y) - static_cast<LONGLONG>(hotspotY_);
  if (y0 < 0) return;
  const LONGLONG first = x0 < 0 ? 0 : x0;
  const LONGLONG right = x0 + cursorWidth_;
  const LONGLONG last = right < static_cast<LONGLONG>(width) ? right : static_cast<LONGLONG>(width);
  if (last <= first) return;
  const int count = static_cast<int>(last - first);
  const size_t skipped = static_cast<size_t>(first - x0) * 4;
  for (LONGLONG row = y0; row < static_cast<LONGLONG>(height) && row - y0 < cursorHeight_; ++row) {
    BYTE* target = bits + static_cast<size_t>(row) * pitch + static_cast<size_t>(first) * 4;
    const BYTE* cursor = cursorImage_ + static_cast<size_t>(row - y0) * static_cast<size_t>(cursorPitch_) + skipped;
    BlendCursorPixels(target, cursor, count);
  }
}
