/*
 * Declares the BITMAP header that GetObjectW fills for a bitmap handle, plus calls that copy a
 * bitmap's pixels and free GDI objects.
 */
#pragma once
// GDI: bitmaps and objects.
#include <minwindef.h>

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);
LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
BOOL WINAPI DeleteObject(HGDIOBJ ho);

#ifdef UNICODE
#define GetObject GetObjectW
#endif
