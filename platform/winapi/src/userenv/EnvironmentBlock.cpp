// The environment a user's programs start with.
#include <windows.h>
#include <userenv.h>

#include "shared/TextConversion.h"
#include "shared/TokenObject.h"

#include <machine/TextCodec.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <string>

extern char** environ;

namespace {

using Variables = std::map<std::string, std::string>;  // by folded name

// Keys both maps by the case-folded name, so "PATH" and "Path" are one variable; a later Put
// replaces both the value and the spelling.
void Put(Variables* variables, std::map<std::string, std::string>* names, const std::string& name,
         const std::string& value) {
  std::string key = machine::TextCodec::FoldCase(name);
  (*variables)[key] = value;
  (*names)[key] = name;
}

}  // namespace

BOOL WINAPI CreateEnvironmentBlock(LPVOID* lpEnvironment, HANDLE hToken, BOOL bInherit) {
  if (!lpEnvironment) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<winapi::TokenObject> token;
  if (hToken) {
    token = winapi::TokenObject::FromHandle(hToken);
    // An unknown token fails the call; a null token means the SYSTEM account.
    if (!token) return FALSE;
  }
  Variables variables;
  std::map<std::string, std::string> names;
  if (bInherit) {
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string text = *entry;
      size_t equals = text.find('=');
      // Entries with no '=' or with an empty name are skipped.
      if (equals == std::string::npos || equals == 0) continue;
      Put(&variables, &names, text.substr(0, equals), text.substr(equals + 1));
    }
  }
  std::string user = token ? token->user : "SYSTEM";
  bool system = user == "SYSTEM";
  // For user "Guest", profile is C:\Users\Guest, and HOMEPATH, the text after the drive, is
  // \Users\Guest.
  std::string profile = system ? "C:\\Windows\\System32\\config\\systemprofile" : "C:\\Users\\" + user;
  const std::pair<const char*, std::string> fixed[] = {
      {"ALLUSERSPROFILE", "C:\\ProgramData"},
      {"APPDATA", profile + "\\AppData\\Roaming"},
      {"COMPUTERNAME", "HALVETOR-PC"},
      {"ComSpec", "C:\\Windows\\System32\\cmd.exe"},
      {"HOMEDRIVE", "C:"},
      {"HOMEPATH", profile.substr(2)},
      {"LOCALAPPDATA", profile + "\\AppData\\Local"},
      {"Path", "C:\\Windows\\System32;C:\\Windows"},
      {"ProgramData", "C:\\ProgramData"},
      {"ProgramFiles", "C:\\Program Files"},
      {"SystemDrive", "C:"},
      {"SystemRoot", "C:\\Windows"},
      {"TEMP", profile + "\\AppData\\Local\\Temp"},
      {"TMP", profile + "\\AppData\\Local\\Temp"},
      {"USERDOMAIN", token && !token->domain.empty() ? token->domain : std::string("NT AUTHORITY")},
      {"USERNAME", system ? std::string("HALVETOR-PC$") : user},
      {"USERPROFILE", profile},
      {"windir", "C:\\Windows"},
  };
  // The fixed variables are put after the inherited ones, so they replace any inherited variable
  // with the same folded name.
  for (const auto& variable : fixed) Put(&variables, &names, variable.first, variable.second);

  // Sorted by name without regard to case, as Windows keeps a block.
  std::wstring block;
  // The map's order by folded name gives the case-insensitive sort; names[] supplies the spelling
  // that was put last.
  for (const auto& variable : variables)
    block += winapi::ToWide(names[variable.first] + "=" + variable.second) + L'\0';
  // The extra null after the last entry's own terminator ends the block.
  block += L'\0';
  // Allocated with malloc so DestroyEnvironmentBlock can release it with free.
  auto* copy = static_cast<WCHAR*>(std::malloc(block.size() * sizeof(WCHAR)));
  if (!copy) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::wmemcpy(copy, block.data(), block.size());
  *lpEnvironment = copy;
  return TRUE;
}

BOOL WINAPI DestroyEnvironmentBlock(LPVOID lpEnvironment) {
  if (!lpEnvironment) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::free(lpEnvironment);
  return TRUE;
}
