#pragma once
// The machine's stores fail with exceptions (a damaged file, a full disk); no exception may
// leave a Windows API function. Entry points that reach a store end in a function-try-block
// whose handler returns one of these, the Windows error a caller can handle.
// Call them only from within a catch block.
#include <windows.h>

namespace winapi {

// The store's own code (1392 for a damaged file, 112 for a full disk ...), 8 for memory,
// ERROR_INVALID_DATA otherwise.
DWORD CurrentFailureCode();
// Sets the last error to CurrentFailureCode() and returns FALSE.
BOOL FailWithCurrentFailure();
HRESULT CurrentFailureHresult();

}  // namespace winapi
