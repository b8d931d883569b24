#pragma once
#include "shared/InprocClass.h"

namespace winapi {

// DirectShow's classes: the system device enumerator.
std::vector<InprocClass> QuartzClasses();

}  // namespace winapi
