#pragma once
#include "shared/InprocClass.h"

namespace winapi {

// The texts of WMI status codes.
std::vector<InprocClass> WmiutilsClasses();

}  // namespace winapi
