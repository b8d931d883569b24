#pragma once
// Property keys of devices and device interfaces.
#include <propkeydef.h>

extern "C" const PROPERTYKEY PKEY_Device_DeviceDesc;
extern "C" const PROPERTYKEY PKEY_Device_FriendlyName;
extern "C" const PROPERTYKEY PKEY_DeviceInterface_FriendlyName;
