/*
 * Declares the USER calls offered here for one system metric and for the mouse cursor: its state
 * and position, plus copying an icon, reading its hotspot and bitmaps, and destroying it.
 */
#pragma once
// USER: system metrics, cursors.
#include <minwindef.h>

// --- System metrics ------------------------------------------------------------------------
#define SM_SERVERR2 89

int WINAPI GetSystemMetrics(int nIndex);

// --- Cursors and icons ---------------------------------------------------------------------
#include <windef.h>

#define CURSOR_SHOWING 0x00000001
#define CURSOR_SUPPRESSED 0x00000002

// GetCursorInfo expects cbSize set to sizeof(CURSORINFO) before the call; flags then holds the
// CURSOR_ bits.
typedef struct tagCURSORINFO {
  DWORD cbSize;
  DWORD flags;
  HCURSOR hCursor;
  POINT ptScreenPos;
} CURSORINFO, *PCURSORINFO, *LPCURSORINFO;

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

BOOL WINAPI GetCursorInfo(PCURSORINFO pci);
BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
HICON WINAPI CopyIcon(HICON hIcon);
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
BOOL WINAPI DestroyIcon(HICON hIcon);
