// The audio endpoint interfaces' identifiers and property keys, defined once for the library:
// no import library has them.
#include <windows.h>
#include <initguid.h>
#include <mmdeviceapi.h>
#include <devicetopology.h>
#include <functiondiscoverykeys_devpkey.h>
