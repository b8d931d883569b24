// Reads the settings as the service does at start-up, from the folder this program lies in,
// and prints "result=<0|1> launch=<0|1> name=<receiver name>".
#include <windows.h>

#include <cstdio>

#include "QvWin32Service.h"
#include "ServiceSettings.h"

int wmain(int argc, wchar_t* argv[]) {
  QvWin32Service service;
  bool result = service.ReadConfig();
  std::printf("result=%d launch=%d name=%ls\n", result ? 1 : 0, service.LaunchRxApp(), g_rxAppName.c_str());
  return 0;
}
