#pragma once
// The loader: LoadLibraryW, GetProcAddress, FreeLibrary, module names.
#include <minwindef.h>
