#pragma once
// MultiByteToWideChar, WideCharToMultiByte.
#include <minwindef.h>
