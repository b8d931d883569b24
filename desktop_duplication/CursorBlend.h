#pragma once
// Blending cursor pixels over a BGRA image. The cursor's colour is already weighted by its
// alpha: each colour channel becomes min(255, c + ((t x (256 - a)) >> 8)) and alpha 255.
#include <windows.h>

// count pixels, four at a time with SSE2 and the remaining 0 to 3 one at a time.
void BlendCursorPixels(BYTE* target, const BYTE* cursor, int count);
// The same arithmetic one pixel at a time.
void BlendCursorPixelsScalar(BYTE* target, const BYTE* cursor, int count);
