/*
 * Registers the endpoint enumerator's class id with its factory, the one class this module
 * contributes for in-process creation.
 */
#include "mmdevapi/MmdevapiClasses.h"

#include <mmdeviceapi.h>

#include "mmdevapi/MMDeviceEnumerator.h"

namespace winapi {

std::vector<InprocClass> MmdevapiClasses() { return {{&CLSID_MMDeviceEnumerator, MMDeviceEnumerator::Create}}; }

}  // namespace winapi
