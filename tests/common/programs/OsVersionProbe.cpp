// Runs the OS version probe once, its log going to the debugger output.
#include <windows.h>

#include <talk_base/Logging.h>

#include "common/WinVersion.h"

int wmain(int, wchar_t**) {
  talk_base::LogMessage::LogToDebug(talk_base::LS_INFO);
  GetOSVersion();
  return 0;
}
