#pragma once
// Finds the device interface through which a driver of the virtual devices is opened.
#include <windows.h>
#include <guiddef.h>

// The interface classes the bus and monitor drivers register.
extern const GUID kBusInterfaceClass;
extern const GUID kMonitorInterfaceClass;

// The room for a device interface path, in characters with the terminating zero.
const size_t kInterfacePathChars = 256;

// The first present interface of the class. Reports what went wrong on standard output.
bool FindDeviceInterface(const GUID& interfaceClass, wchar_t* path, size_t pathChars);
