// Device interfaces as files, and device I/O control with the METHOD_BUFFERED rules: the
// driver sees the input record and the room for output; it answers with a Windows error code.
#include <windows.h>

#include <machine/DeviceStack.h>
#include <machine/MachineDirectory.h>

#include "shared/StoreFailures.h"
#include "kernel32/DeviceObject.h"
#include "kernel32/FileObject.h"
#include "shared/TextConversion.h"

namespace winapi {
namespace {

// Stops at the first mismatch, so a name shorter than the prefix ends at its terminating null,
// which differs from the prefix character, before anything past it is read.
bool HasPrefix(LPCWSTR name, const wchar_t* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (name[i] != prefix[i]) return false;
  return true;
}

bool IsLetter(WCHAR c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

bool AccessAllows(DWORD code, DWORD access) {
  // Bits 14 and 15 of a control code hold the access it needs: 0 (FILE_ANY_ACCESS) passes any
  // handle, 1 needs read rights, 2 write rights, and 3 both.
  DWORD required = (code >> 14) & 3;
  bool reads = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  bool writes = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA);
  if ((required & FILE_READ_ACCESS) && !reads) return false;
  if ((required & FILE_WRITE_ACCESS) && !writes) return false;
  return true;
}

bool IsDevicePath(LPCWSTR name) {
  if (!name || !(HasPrefix(name, L"\\\\?\\") || HasPrefix(name, L"\\\\.\\"))) return false;
  // A name that is only the prefix has a null at index 4, which is not a letter, so index 5 is
  // never read; "\\?\C:" is a drive path and goes to the file code.
  return !(IsLetter(name[4]) && name[5] == L':');
}

HANDLE OpenDevice(LPCWSTR name, DWORD access, DWORD disposition) try {
  // Devices exist or not, so only the opening dispositions pass; the creating ones in the range
  // CREATE_NEW to TRUNCATE_EXISTING get ERROR_ACCESS_DENIED, and values outside it
  // ERROR_INVALID_PARAMETER.
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) {
    SetLastError(disposition >= CREATE_NEW && disposition <= TRUNCATE_EXISTING ? ERROR_ACCESS_DENIED
                                                                                : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = ToUtf8(name);
  machine::Driver driver;
  if (!machine::DeviceStack::Current().ResolveInterface(path, &driver)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The error is cleared explicitly, so a successful open never leaves an earlier call's error as
  // the last error.
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<DeviceObject>(path, driver, access));
} catch (...) {
  SetLastError(winapi::CurrentFailureCode());
  return INVALID_HANDLE_VALUE;
}

}  // namespace winapi

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped) try {
  auto device = winapi::LookupHandleAs<winapi::DeviceObject>(hDevice);
  if (!device) {
    // A handle that is an ordinary file exists but cannot take control codes, hence
    // ERROR_INVALID_FUNCTION; anything else is not a handle here.
    bool isFile = winapi::LookupHandleAs<winapi::FileObject>(hDevice) != nullptr;
    SetLastError(isFile ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpBytesReturned && !lpOverlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The count is zeroed before the remaining checks, so every failure below reports 0 bytes.
  if (lpBytesReturned) *lpBytesReturned = 0;
  // A null buffer is allowed only with a size of 0; with a nonzero size it fails as ERROR_NOACCESS
  // before the driver is reached.
  if ((nInBufferSize > 0 && !lpInBuffer) || (nOutBufferSize > 0 && !lpOutBuffer)) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  if (!winapi::AccessAllows(dwIoControlCode, device->Access())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The driver gets the input bytes and only the size of the output room, and whatever error it
  // answers becomes the last error, ERROR_SUCCESS included.
  DWORD error = machine::DeviceStack::Current().IoControl(device->Driver(), dwIoControlCode,
                                                          static_cast<const uint8_t*>(lpInBuffer), nInBufferSize,
                                                          nOutBufferSize, device->Path());
  SetLastError(error);
  return error == ERROR_SUCCESS;
} catch (...) {
  return winapi::FailWithCurrentFailure();
}
