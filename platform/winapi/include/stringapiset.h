/*
 * Converts between a code page's multibyte text and UTF-16; an input length of -1 means the input
 * is NUL-terminated, and an output size of 0 asks only for the size needed.
 */
#pragma once
// MultiByteToWideChar, WideCharToMultiByte.
#include <minwindef.h>
#include <winnls.h>

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);
