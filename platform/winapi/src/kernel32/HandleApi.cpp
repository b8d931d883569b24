/*
 * CloseHandle removes the handle from the handle table, or fails with ERROR_INVALID_HANDLE.
 */
#include "shared/KernelObject.h"

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (!winapi::RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
