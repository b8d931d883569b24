// The service's settings: decrypted from "UI\Default\Functions.ini" beside the executable,
// read from the plaintext copy, which is deleted again at once.
#include "QvWin32Service.h"

#include <afx.h>
#include <talk_base/Logging.h>

#include "common/ClientText.h"
#include "DecryptFile.h"
#include "IniFile.h"
#include "ServiceSettings.h"
#include "SessionHelpers.h"

namespace {

const wchar_t kSection[] = L"HelperServiceConfig";

// Why the receiver's name is refused, or nullptr. The receiver must lie in the service's own
// folder: a bare file name, without a folder, a drive or a way up. And the name must be the one
// its process will have, since the watchdog looks for it exactly: Windows drops the trailing
// dots and blanks of a file name, and a receiver started as "Receiver.exe." runs as
// "Receiver.exe", never found, started again every second.
const char* ReceiverNameFault(const std::wstring& name) {
  if (name.find_first_of(L"\\/:") != std::wstring::npos || name.find(L"..") != std::wstring::npos)
    return "not a program in the service's folder: ";
  if (!name.empty() && (name.back() == L'.' || name.back() == L' '))
    return "a trailing dot or blank, which the program's name loses: ";
  return nullptr;
}

}  // namespace

bool QvWin32Service::ReadConfig() {
  SetModuleDirectory();
  CString encryptedPath, plaintextPath;
  encryptedPath.Format(L"%s%s", g_moduleDir.c_str(), L"UI\\Default\\Functions.ini");
  plaintextPath.Format(L"%s%s", g_moduleDir.c_str(), L"UI\\Default\\Functions_Decrypt.ini");
  if (!DecryptFile(encryptedPath.GetString(), plaintextPath.GetString())) return false;

  // The buffer is as long as the plaintext path: values are read with that many characters.
  CIniFile settings(plaintextPath, plaintextPath.GetLength());
  CString launch;
  bool result = settings.GetString(kSection, L"LaunchRxApp", launch, L"");
  if (result) {
    launchRxApp_ = launch == L"1" ? 1 : 0;
    CString name;
    result = settings.GetString(kSection, L"RxAppName", name, L"");
    g_rxAppName = name.GetString();
    if (const char* fault = ReceiverNameFault(g_rxAppName)) {
      LOG(LS_ERROR) << "QvWin32Service::ReadConfig: RxAppName refused, " << fault
                    << ClientText(WideToNarrow(g_rxAppName));
      g_rxAppName.clear();
      launchRxApp_ = 0;
      result = false;
    }
  }
  DeleteFileW(plaintextPath);
  return result;
}
