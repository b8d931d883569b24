// Bitmaps: their description, their bits and their deletion.
#include <windows.h>

#include "shared/GdiObjects.h"

#include <algorithm>
#include <cstring>

namespace winapi {

// The bits are moved in and then sized to what the rows need, so callers may pass an empty or
// oversized vector.
BitmapObject::BitmapObject(int32_t width, int32_t height, uint16_t bitsPerPixel, std::vector<uint8_t> bits)
    : width_(width), height_(height), bitsPerPixel_(bitsPerPixel), bits_(std::move(bits)) {
  // Pads with zeros or truncates to WidthBytes() per row times the row count. A negative height
  // counts as zero rows, so a height of -5 leaves an empty buffer.
  bits_.resize(static_cast<size_t>(WidthBytes()) * static_cast<size_t>(std::max(height_, 0)), 0);
}

HBITMAP InsertBitmap(int32_t width, int32_t height, uint16_t bitsPerPixel, std::vector<uint8_t> bits) {
  // The handle table holds the object through a shared pointer, and the returned handle is what
  // GetObjectW, GetBitmapBits and DeleteObject look it up by.
  return static_cast<HBITMAP>(InsertHandle(std::make_shared<BitmapObject>(width, height, bitsPerPixel, std::move(bits))));
}

}  // namespace winapi

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
  // Only bitmap handles are described; any other handle fails with ERROR_INVALID_HANDLE.
  auto bitmap = winapi::LookupHandleAs<winapi::BitmapObject>(h);
  if (!bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null buffer asks for the size alone, and that check comes before the buffer size is looked
  // at.
  if (!pv) return sizeof(BITMAP);
  if (c < static_cast<int>(sizeof(BITMAP))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAP description = {};
  description.bmType = 0;
  description.bmWidth = bitmap->Width();
  description.bmHeight = bitmap->Height();
  description.bmWidthBytes = bitmap->WidthBytes();
  description.bmPlanes = 1;
  description.bmBitsPixel = bitmap->BitsPerPixel();
  description.bmBits = nullptr;  // a device-dependent bitmap: its bits are not in reach
  std::memcpy(pv, &description, sizeof description);
  return sizeof(BITMAP);
}

LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
  auto bitmap = winapi::LookupHandleAs<winapi::BitmapObject>(hbit);
  if (!bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::vector<uint8_t>& bits = bitmap->Bits();
  // A null buffer returns the full byte count; otherwise at most cb bytes are copied, e.g. a
  // 100-byte bitmap read with cb 40 copies and returns 40.
  if (!lpvBits) return static_cast<LONG>(bits.size());
  if (cb <= 0) return 0;
  size_t count = std::min(bits.size(), static_cast<size_t>(cb));
  std::memcpy(lpvBits, bits.data(), count);
  return static_cast<LONG>(count);
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  // Handles of other kinds stay in the table and get FALSE.
  if (!winapi::LookupHandleAs<winapi::BitmapObject>(ho)) return FALSE;
  return winapi::RemoveHandle(ho) ? TRUE : FALSE;
}
