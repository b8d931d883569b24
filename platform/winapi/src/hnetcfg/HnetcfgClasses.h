#pragma once
#include "shared/InprocClass.h"

namespace winapi {

// The firewall classes.
std::vector<InprocClass> HnetcfgClasses();

}  // namespace winapi
