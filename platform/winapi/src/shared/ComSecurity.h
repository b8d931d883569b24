#pragma once
// The process's COM call security, which CoInitializeSecurity sets once.
#include <combaseapi.h>

namespace winapi {

// Called when an interface first crosses to another process: security not set by then is
// set with the defaults, and CoInitializeSecurity is too late from that point on.
void EnsureComSecurity();

// Whether the calling thread may use COM: initialised, or in the implicit multithreaded
// apartment.
bool ComUsable();

}  // namespace winapi
