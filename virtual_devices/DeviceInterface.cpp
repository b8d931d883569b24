/*
 * Locates the first present device interface of a class through the configuration manager and
 * copies its path to the caller. The function sizes the list, fetches it, warns when the list
 * holds more than one entry, and reports every failure on standard output.
 */
#include "DeviceInterface.h"

#include <cfgmgr32.h>
#include <strsafe.h>

#include <cstdio>
#include <cwchar>
#include <new>
#include <vector>

const GUID kBusInterfaceClass = {0x67658761, 0xAFCF, 0x424A, {0x8B, 0x6B, 0xF2, 0x18, 0x73, 0x7A, 0xEA, 0x20}};
const GUID kMonitorInterfaceClass = {0x0C468970, 0xD4F9, 0x4BF7, {0x8C, 0x68, 0x1F, 0xE0, 0x75, 0x85, 0x43, 0xCC}};

bool FindDeviceInterface(const GUID& interfaceClass, wchar_t* path, size_t pathChars) {
  GUID classGuid = interfaceClass;
  ULONG size = 0;
  CONFIGRET cr = CM_Get_Device_Interface_List_SizeW(&size, &classGuid, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
  if (cr != CR_SUCCESS) {
    printf("Error 0x%x retrieving device interface list size.\n", static_cast<unsigned>(cr));
    return false;
  }
  // The size counts WCHARs including the list's final zero, so a size of 1 or less means the list
  // is empty.
  if (size <= 1) {
    printf("Error: No active device interfaces found.\n Is the sample driver loaded?");
    return false;
  }
  std::vector<WCHAR> list;
  try {
    // The extra zero lets wcslen stop inside the buffer even if the list were not terminated.
    list.assign(size + 1, L'\0');  // one more zero, whatever the list holds
  } catch (const std::bad_alloc&) {
    printf("Error allocating memory for device interface list.\n");
    return false;
  }
  cr = CM_Get_Device_Interface_ListW(&classGuid, nullptr, list.data(), size, CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
  if (cr != CR_SUCCESS) {
    printf("Error 0x%x retrieving device interface list.\n", static_cast<unsigned>(cr));
    return false;
  }
  const WCHAR* first = list.data();
  size_t firstLength = std::wcslen(first);
  // The list is zero-separated, so a non-zero character right after the first path's zero means a
  // second path exists.
  if (firstLength + 1 < size && first[firstLength + 1] != L'\0')
    printf("Warning: More than one device interface instance found. \nSelecting first matching device.\n\n");
  // A path longer than pathChars - 1 makes the copy fail, and the function returns false.
  HRESULT hr = StringCchCopyW(path, pathChars, first);
  if (FAILED(hr)) {
    printf("Error: StringCchCopy failed with HRESULT 0x%x", static_cast<unsigned>(hr));
    return false;
  }
  return true;
}
