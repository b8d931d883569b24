#pragma once
// Paths of the service's own files.
#include <string>

// The full path of the service executable; empty when it cannot be read whole.
std::wstring GetModuleFilePath();
