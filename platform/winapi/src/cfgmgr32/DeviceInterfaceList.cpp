// The Configuration Manager's lists of device interfaces: the present interfaces of a class
// as one multi-string (each path with its terminator, then one more).
#include <cfgmgr32.h>

#include <machine/DeviceStack.h>

#include <cstdio>
#include <string>

#include "shared/StoreFailures.h"
#include "shared/TextConversion.h"

namespace {

std::string GuidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

CONFIGRET ListInterfaces(const machine::DeviceStack& stack, LPGUID interfaceClass, DEVINSTID_W deviceId, ULONG flags,
                         std::wstring* list) {
  if (!interfaceClass) return CR_INVALID_POINTER;
  if (flags & ~CM_GET_DEVICE_INTERFACE_LIST_BITS) return CR_INVALID_FLAG;
  // Interfaces of one device: the drivers' interfaces belong to root devices, which nobody names here.
  if (deviceId && *deviceId) return CR_INVALID_DEVICE_ID;
  list->clear();
  for (const std::string& path : stack.InterfacePaths(GuidText(*interfaceClass))) {
    *list += winapi::ToWide(path);
    list->push_back(L'\0');
  }
  list->push_back(L'\0');
  return CR_SUCCESS;
}

// The multi-string of the class's interfaces, or an error for the arguments; the machine
// notes the lookup, so that a caller's retries show.
CONFIGRET InterfaceList(machine::DeviceLookup::Kind kind, LPGUID interfaceClass, DEVINSTID_W deviceId, ULONG flags,
                        std::wstring* list) {
  machine::DeviceStack stack = machine::DeviceStack::Current();
  CONFIGRET result = ListInterfaces(stack, interfaceClass, deviceId, flags, list);
  stack.LogLookup(kind, interfaceClass ? GuidText(*interfaceClass) : std::string(), result);
  return result;
}

}  // namespace

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG pulLen, LPGUID InterfaceClassGuid, DEVINSTID_W pDeviceID,
                                                    ULONG ulFlags) try {
  if (!pulLen) return CR_INVALID_POINTER;
  *pulLen = 0;
  std::wstring list;
  CONFIGRET result =
      InterfaceList(machine::DeviceLookup::kInterfaceListSize, InterfaceClassGuid, pDeviceID, ulFlags, &list);
  if (result == CR_SUCCESS) *pulLen = static_cast<ULONG>(list.size());
  return result;
} catch (...) {
  return CR_FAILURE;
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListW(LPGUID InterfaceClassGuid, DEVINSTID_W pDeviceID, PZZWSTR Buffer,
                                               ULONG BufferLen, ULONG ulFlags) try {
  if (!Buffer || BufferLen == 0) return CR_INVALID_POINTER;
  std::wstring list;
  CONFIGRET result = InterfaceList(machine::DeviceLookup::kInterfaceList, InterfaceClassGuid, pDeviceID, ulFlags, &list);
  if (result != CR_SUCCESS) return result;
  if (list.size() > BufferLen) {
    Buffer[0] = 0;
    return CR_BUFFER_SMALL;
  }
  list.copy(Buffer, list.size());
  return CR_SUCCESS;
} catch (...) {
  return CR_FAILURE;
}
