#pragma once
// The answer of a function or COM method the layer does not implement. Its first call in a
// process says so in the debugger output ("fixme: IWbemServices::ExecMethod is not
// implemented"), so that a caller that gets E_NOTIMPL can be traced to the missing piece.
#include <winerror.h>
#include <winnt.h>

namespace winapi {

// Reports name once per process and returns E_NOTIMPL.
HRESULT NotImplemented(const char* name);

}  // namespace winapi
