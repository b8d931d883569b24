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

// The receiver must lie in the service's own folder: a bare file name, without a folder, a
// drive or a way up.
bool IsProgramInOwnFolder(const std::wstring& name) {
  return name.find_first_of(L"\\/:") == std::wstring::npos && name.find(L"..") == std::wstring::npos;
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
    if (!IsProgramInOwnFolder(g_rxAppName)) {
      LOG(LS_ERROR) << "QvWin32Service::ReadConfig: RxAppName refused, not a program in the service's folder: "
                    << ClientText(WideToNarrow(g_rxAppName));
      g_rxAppName.clear();
      launchRxApp_ = 0;
      result = false;
    }
  }
  DeleteFileW(plaintextPath);
  return result;
}
