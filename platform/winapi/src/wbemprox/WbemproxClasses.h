#pragma once
#include "shared/InprocClass.h"

namespace winapi {

// The WMI locator.
std::vector<InprocClass> WbemproxClasses();

}  // namespace winapi
