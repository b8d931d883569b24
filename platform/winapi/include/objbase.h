#pragma once
// COM: the run time, with CoInitialize and the automation types.
#include <combaseapi.h>
#include <oleauto.h>

HRESULT WINAPI CoInitialize(LPVOID pvReserved);
