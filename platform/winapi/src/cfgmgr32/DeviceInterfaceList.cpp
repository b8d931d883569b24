// The device interface lists of the Configuration Manager.
#include <cfgmgr32.h>

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG pulLen, LPGUID, DEVINSTID_W, ULONG) {
  if (!pulLen) return CR_INVALID_POINTER;
  *pulLen = 1;
  return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListW(LPGUID, DEVINSTID_W, PZZWSTR Buffer, ULONG BufferLen, ULONG) {
  if (!Buffer || BufferLen == 0) return CR_INVALID_POINTER;
  Buffer[0] = 0;
  return CR_SUCCESS;
}
