// The firewall entry of the mirroring application.
#include "QvWin32Service.h"

#include <windows.h>

#include <iostream>
#include <string>

#include "FirewallHelper.h"

namespace {

// Adding and removing use the same name, so the two must stay identical to find the same entry.
const wchar_t kEntryName[] = L"Screen Mirroring app";
const wchar_t kApplicationFile[] = L"Vantrel.exe";

// The application beside the service executable; empty when the executable's path has no
// directory part.
std::wstring ApplicationPath(const std::wstring& path) {
  // A path such as C:\Svc\svc.exe keeps C:\Svc and gets the application file name appended after a
  // backslash.
  size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  return path.substr(0, slash) + L"\\" + kApplicationFile;
}

}  // namespace

// Returns quietly on any failure. The entry is added only when the firewall is on, unless force is
// set.
void QvWin32Service::AddFirewallEntry(bool force) {
  FirewallHelper firewall;
  if (FAILED(firewall.Initialize())) return;
  bool on = false;
  if (FAILED(firewall.IsFirewallOn(on))) return;
  if (!on && !force) return;
  std::wstring application = ApplicationPath(GetModuleFilePath());
  if (application.empty()) return;
  firewall.AddApplication(application, kEntryName);
}

// Removes the entry whatever the firewall's state.
void QvWin32Service::RemoveFirewallEntry() {
  FirewallHelper firewall;
  if (FAILED(firewall.Initialize())) return;
  std::wstring application = ApplicationPath(GetModuleFilePath());
  if (application.empty()) return;
  std::wcout << L" " << application << L" " << kEntryName << L" " << std::endl;
  firewall.RemoveApplication(application, kEntryName);
}
