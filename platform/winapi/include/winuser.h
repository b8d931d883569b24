#pragma once
// USER: system metrics, cursors.
#include <minwindef.h>

// --- System metrics ------------------------------------------------------------------------
#define SM_SERVERR2 89

int WINAPI GetSystemMetrics(int nIndex);
