#pragma once
// A device interface opened with CreateFileW: DeviceIoControl sends its requests to the
// driver behind the interface.
#include <machine/Devices.h>

#include "shared/KernelObject.h"

#include <string>

namespace winapi {

class DeviceObject : public KernelObject {
 public:
  DeviceObject(std::string path, machine::Driver driver, DWORD access)
      : path_(std::move(path)), driver_(driver), access_(access) {}

  const std::string& Path() const { return path_; }
  machine::Driver Driver() const { return driver_; }
  DWORD Access() const { return access_; }

 private:
  std::string path_;
  machine::Driver driver_;
  DWORD access_;
};

// "\\?\" or "\\.\" followed by anything but a drive: a name in the device namespace.
bool IsDevicePath(LPCWSTR name);
// Whether a handle with access may send code (its access field: FILE_READ_ACCESS, FILE_WRITE_ACCESS).
bool AccessAllows(DWORD code, DWORD access);
// Opens a present device interface; INVALID_HANDLE_VALUE with the error otherwise.
HANDLE OpenDevice(LPCWSTR name, DWORD access, DWORD disposition);

}  // namespace winapi
