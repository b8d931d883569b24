#pragma once
#include "shared/InprocClass.h"

namespace winapi {

// Core Audio's classes: the endpoint enumerator.
std::vector<InprocClass> MmdevapiClasses();

}  // namespace winapi
