#pragma once
// COM: the run time, with CoInitialize and the automation types.
#include <combaseapi.h>
#include <oleauto.h>

HRESULT WINAPI CoInitialize(LPVOID pvReserved);

// Storage access modes (also the access of IMMDevice::OpenPropertyStore).
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
