// The service's settings: decrypted from "UI\Default\Functions.ini" beside the executable,
// read from the plaintext copy, which is deleted again at once.
#include "QvWin32Service.h"

#include <afx.h>

#include "DecryptFile.h"
#include "IniFile.h"
#include "ServiceSettings.h"

namespace {

const wchar_t kSection[] = L"HelperServiceConfig";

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
  }
  DeleteFileW(plaintextPath);
  return result;
}
