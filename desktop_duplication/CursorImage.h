#pragma once
// The image of a cursor as 32-bit BGRA with its colour weighted by alpha, built from the
// bitmaps GetIconInfo gives. The caller frees it with free().
#include <windows.h>

// NULL when no image can be built: no readable bitmap, or a colour bitmap of fewer than
// 32 bits per pixel.
BYTE* BuildCursorImage(const ICONINFO& icon, int* width, int* height, int* pitch);
