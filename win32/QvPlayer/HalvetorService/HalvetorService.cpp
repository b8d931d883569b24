// The program entry: an installation switch, or the service run under the control manager.
#include <winsock2.h>
#include <windows.h>

#include <afxwin.h>
#include <talk_base/Logging.h>

#include "LogSetup.h"
#include "QvWin32Service.h"

// The application object that the MFC initialisation binds to; it has no name.
CWinApp theApp;

int wmain(int argc, wchar_t* argv[]) {
  SetUpLogging("HalvetorService.log");
  LOG(LS_INFO) << "Halvetor Service : enter Main";
  if (!AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 0)) {
    LOG(LS_ERROR) << "Fatal Error: MFC initialization failed";
    return 1;
  }
  QvWin32Service service;
  if (!service.ParseStandardArgs(argc, argv)) {
    service.StartService();
    LOG(LS_INFO) << "StartService return";
  }
  // 1066 after a switch or a dispatcher that did not start; 0 after a service run.
  return static_cast<int>(service.GetExitCode());
}
