#pragma once
// The multimedia system: timer and wave formats.
#include <windows.h>
#include <mmreg.h>
#include <timeapi.h>
