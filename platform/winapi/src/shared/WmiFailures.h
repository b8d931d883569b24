#pragma once
// The machine's test control for WMI, shared by the DLLs of WMI.
#include <winerror.h>

namespace winapi {

// S_OK, or the HRESULT the machine makes the named WMI call ("IWbemServices::ExecMethod", or a
// class by its name) fail with.
HRESULT InjectedWmiFailure(const char* call);

}  // namespace winapi
