/*
 * Lists the system device enumerator as the only class offered here.
 */
#include "quartz/QuartzClasses.h"

#include <dshow.h>

#include "quartz/SystemDeviceEnum.h"

namespace winapi {

std::vector<InprocClass> QuartzClasses() { return {{&CLSID_SystemDeviceEnum, SystemDeviceEnum::Create}}; }

}  // namespace winapi
