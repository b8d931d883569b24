// System metrics.
#include <windows.h>

#include <machine/WindowsVersion.h>

int WINAPI GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_SERVERR2: {
      // The build number on Windows Server 2003 R2, else 0.
      machine::WindowsVersion version = machine::ReadWindowsVersion();
      return version.serverR2 ? static_cast<int>(version.build) : 0;
    }
    default:
      return 0;
  }
}
