/*
 * Maps the exception being handled to a Windows error by rethrowing it inside a try: the store's
 * code, memory exhaustion, or ERROR_INVALID_DATA.
 */
#include "shared/StoreFailures.h"

#include <machine/StateFile.h>

#include <exception>
#include <new>

namespace winapi {

DWORD CurrentFailureCode() {
  try {
    throw;
  } catch (const machine::StoreError& failure) {
    return failure.Code();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_INVALID_DATA;
  }
}

BOOL FailWithCurrentFailure() {
  SetLastError(CurrentFailureCode());
  return FALSE;
}

HRESULT CurrentFailureHresult() { return HRESULT_FROM_WIN32(CurrentFailureCode()); }

}  // namespace winapi
