/*
 * Maps the major and minor version that GetVersionExW reports to the class number the header
 * lists.
 */
#include "OsVersionClass.h"

#include <windows.h>

int GetOsVersionClass() {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  GetVersionExW(&version);
  if (version.dwMajorVersion >= 10) return 4;
  if (version.dwMajorVersion > 6) return 3;
  if (version.dwMajorVersion == 6) {
    if (version.dwMinorVersion >= 2) return 3;
    return version.dwMinorVersion == 1 ? 2 : 1;
  }
  return 0;
}
