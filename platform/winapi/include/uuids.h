#pragma once
// Class identifiers of DirectShow: the system device enumerator and the device categories.
#include <guiddef.h>

extern "C" const CLSID CLSID_SystemDeviceEnum;
extern "C" const CLSID CLSID_VideoInputDeviceCategory;
extern "C" const CLSID CLSID_AudioInputDeviceCategory;
