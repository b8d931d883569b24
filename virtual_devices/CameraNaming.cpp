/*
 * Names a virtual camera by writing FriendlyName under the Device Parameters of its capture-class
 * interface keys, and reads that name back from a device path. WriteCameraFriendlyName scans the
 * subkeys of the class key for names with VBUS#VCAM and the serial. For each match,
 * NameInterfaceKey opens the first reference subkey and writes the name with the registry type of
 * its DefaultFriendlyName. ReadCameraFriendlyName turns a device path into the same kind of key
 * path and reads the value; every key is under HKEY_LOCAL_MACHINE and is closed by OpenedKey at
 * scope exit.
 */
#include "CameraNaming.h"

#include <windows.h>

#include "SerialField.h"
#include "Utf8Text.h"

namespace {

const wchar_t kCaptureClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
const wchar_t kDeviceParameters[] = L"\\Device Parameters";
const DWORD kNameChars = 256;
// 510 bytes on Windows: the values are read in room for 255 characters.
const DWORD kValueChars = 255;

// Owns one registry key handle and closes it on destruction; copying is deleted so that one handle
// is never closed twice.
class OpenedKey {
 public:
  OpenedKey() = default;
  ~OpenedKey() {
    if (key_) RegCloseKey(key_);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  bool Open(const std::wstring& path, REGSAM access) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key_) == ERROR_SUCCESS;
  }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool SubKeyName(HKEY key, DWORD index, std::wstring& name) {
  wchar_t buffer[kNameChars];
  // length is in characters and comes back without the terminator; a name of 256 characters or
  // more fails, and its key is skipped.
  DWORD length = kNameChars;
  if (RegEnumKeyExW(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
  name.assign(buffer, length);
  return true;
}

bool IsCameraKeyOf(const std::wstring& name, int serial) {
  size_t marker = name.find(L"VBUS#VCAM");
  return marker != std::wstring::npos && SerialFieldContains(name, marker, serial);
}

// 1 when the interface key opened, 0 when the name was also written.
int NameInterfaceKey(const std::wstring& interfaceKey, const char* name) {
  OpenedKey interfaceKeyHandle;
  // -1 when the interface key itself cannot be opened, which WriteCameraFriendlyName does not
  // count as a result.
  if (!interfaceKeyHandle.Open(interfaceKey, KEY_READ)) return -1;
  std::wstring reference;
  // Only the first reference subkey, at index 0, is named.
  if (!SubKeyName(interfaceKeyHandle.Get(), 0, reference)) return 1;
  OpenedKey parameters;
  if (!parameters.Open(interfaceKey + L"\\" + reference + kDeviceParameters, KEY_READ | KEY_SET_VALUE)) return 1;
  DWORD type = 0;
  WCHAR defaultName[kValueChars];
  DWORD size = sizeof defaultName;
  // DefaultFriendlyName must exist and fit in 510 bytes; it is read only for its type, which the
  // new value takes over.
  if (RegQueryValueExW(parameters.Get(), L"DefaultFriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(defaultName), &size) != ERROR_SUCCESS)
    return 1;
  std::wstring wide;
  if (!Utf8ToWide(name, wide)) return 1;  // not valid UTF-8: left unnamed
  // Written without a terminating zero, as the camera driver reads it.
  DWORD bytes = static_cast<DWORD>(wide.size() * sizeof(WCHAR));
  LSTATUS written = RegSetValueExW(parameters.Get(), L"FriendlyName", 0, type,
                                   reinterpret_cast<const BYTE*>(wide.data()), bytes);
  return written == ERROR_SUCCESS ? 0 : 1;
}

}  // namespace

int WriteCameraFriendlyName(int serial, const char* name) {
  if (name == nullptr || *name == '\0') return -1;
  OpenedKey classKey;
  if (!classKey.Open(kCaptureClassKey, KEY_READ)) return -1;
  DWORD count = 0;
  if (RegQueryInfoKeyW(classKey.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return -1;
  // -1 stays when no subkey matches; with two matches where the first writes 0 and the second
  // opens but fails, the result is 1.
  int result = -1;
  for (DWORD i = 0; i < count; ++i) {
    std::wstring keyName;
    if (!SubKeyName(classKey.Get(), i, keyName) || !IsCameraKeyOf(keyName, serial)) continue;
    int named = NameInterfaceKey(std::wstring(kCaptureClassKey) + L"\\" + keyName, name);
    if (named != -1) result = named;  // every matching key is tried; the last one that opened counts
  }
  return result;
}

bool ReadCameraFriendlyName(const std::string& path, std::string& name) {
  std::wstring wide;
  if (!Utf8ToWide(path, wide)) return false;
  // Only a lower-case "vbus" is searched for, and the path from there on becomes the interface
  // part.
  size_t bus = wide.find(L"vbus");
  if (bus == std::wstring::npos) return false;
  std::wstring interfacePart = wide.substr(bus);
  size_t slash = interfacePart.find(L'\\');
  // A '#' goes in after the first backslash: "...vbus#vcam#X#{class}\global" becomes
  // "vbus#vcam#X#{class}\#global", which is looked up as "##?#" plus that part under the class
  // key.
  if (slash != std::wstring::npos) interfacePart.insert(slash + 1, L"#");
  OpenedKey parameters;
  if (!parameters.Open(std::wstring(kCaptureClassKey) + L"\\##?#" + interfacePart + kDeviceParameters, KEY_READ))
    return false;
  // Zeroed so that a shorter value leaves no stray characters behind it.
  WCHAR value[kValueChars] = {};
  DWORD size = sizeof value;
  if (RegQueryValueExW(parameters.Get(), L"FriendlyName", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) !=
      ERROR_SUCCESS)
    return false;
  // The name is stored without a terminating zero: its length is what the read returned.
  std::wstring text(value, size / sizeof(WCHAR));
  // Cuts at the first zero, in case the value was stored with a terminator after all.
  text = text.substr(0, text.find(L'\0'));
  return WideToUtf8(text, name);
}
