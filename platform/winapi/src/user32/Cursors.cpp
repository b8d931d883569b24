// The mouse cursor and copies of it. The machine's cursor handle names its current shape; a
// process remembers each shape it has seen, so that a handle stays usable after the shape
// changes, as shared cursors stay loaded on Windows.
#include <windows.h>

#include "shared/StoreFailures.h"
#include "shared/GdiObjects.h"

#include <machine/Cursor.h>

#include <map>
#include <mutex>

namespace {

// Odd values, never in the handle table (whose values are multiples of 4).
constexpr uintptr_t kSystemCursorBase = 0x20003;

HCURSOR SystemHandle(uint32_t shapeId) {
  return reinterpret_cast<HCURSOR>(kSystemCursorBase + (static_cast<uintptr_t>(shapeId) << 2));
}

struct SeenShapes {
  std::mutex lock;
  std::map<uintptr_t, machine::CursorShape> shapes;
};

SeenShapes& Seen() {
  static SeenShapes* seen = new SeenShapes;  // outlives static destructors of other units
  return *seen;
}

void Remember(HCURSOR handle, const machine::CursorShape& shape) {
  SeenShapes& seen = Seen();
  std::lock_guard<std::mutex> hold(seen.lock);
  seen.shapes[reinterpret_cast<uintptr_t>(handle)] = shape;
}

// The shape behind a system cursor handle or a copy; false for anything else.
bool FindShape(HICON handle, machine::CursorShape* shape) {
  if (auto copy = winapi::LookupHandleAs<winapi::CursorObject>(handle)) {
    *shape = copy->Shape();
    return true;
  }
  {
    SeenShapes& seen = Seen();
    std::lock_guard<std::mutex> hold(seen.lock);
    auto it = seen.shapes.find(reinterpret_cast<uintptr_t>(handle));
    if (it != seen.shapes.end()) {
      *shape = it->second;
      return true;
    }
  }
  machine::CursorState cursor = machine::ReadCursor();
  if (handle != SystemHandle(cursor.shapeId)) return false;
  Remember(handle, cursor.shape);
  *shape = cursor.shape;
  return true;
}

}  // namespace

BOOL WINAPI GetCursorInfo(PCURSORINFO pci) try {
  if (!pci || pci->cbSize != sizeof(CURSORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  machine::CursorState cursor = machine::ReadCursor();
  if (cursor.infoError != 0) {
    SetLastError(cursor.infoError);
    return FALSE;
  }
  HCURSOR handle = SystemHandle(cursor.shapeId);
  Remember(handle, cursor.shape);
  pci->flags = cursor.showing ? CURSOR_SHOWING : 0;
  pci->hCursor = handle;
  pci->ptScreenPos.x = cursor.x;
  pci->ptScreenPos.y = cursor.y;
  return TRUE;
} catch (...) {
  return winapi::FailWithCurrentFailure();
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) try {
  if (!lpPoint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  machine::CursorState cursor = machine::ReadCursor();
  lpPoint->x = cursor.x;
  lpPoint->y = cursor.y;
  return TRUE;
} catch (...) {
  return winapi::FailWithCurrentFailure();
}

HICON WINAPI CopyIcon(HICON hIcon) try {
  machine::CursorShape shape;
  if (!FindShape(hIcon, &shape)) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return nullptr;
  }
  return static_cast<HICON>(winapi::InsertHandle(std::make_shared<winapi::CursorObject>(std::move(shape))));
} catch (...) {
  SetLastError(winapi::CurrentFailureCode());
  return nullptr;
}

BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo) try {
  machine::CursorShape shape;
  if (!FindShape(hIcon, &shape)) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  if (!piconinfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  piconinfo->fIcon = FALSE;
  piconinfo->xHotspot = shape.hotspotX;
  piconinfo->yHotspot = shape.hotspotY;
  piconinfo->hbmMask = winapi::InsertBitmap(shape.width, shape.MaskHeight(), 1, shape.maskBits);
  piconinfo->hbmColor = shape.Monochrome()
                            ? nullptr
                            : winapi::InsertBitmap(shape.width, shape.height, shape.colorBitsPerPixel, shape.colorBits);
  return TRUE;
} catch (...) {
  return winapi::FailWithCurrentFailure();
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
  if (winapi::LookupHandleAs<winapi::CursorObject>(hIcon)) return winapi::RemoveHandle(hIcon) ? TRUE : FALSE;
  machine::CursorShape shape;
  if (FindShape(hIcon, &shape)) return TRUE;  // a shared cursor stays loaded
  SetLastError(ERROR_INVALID_CURSOR_HANDLE);
  return FALSE;
}
