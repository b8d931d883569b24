/*
 * Sets up a device test machine and lets tests observe it from outside. SetUp sets the 32-bit
 * variable, the install delay and a multithreaded COM apartment, and TearDown undoes COM and the
 * variable in reverse order. Probe runs DeviceProbe.exe from the build's bin folder and hands its
 * output lines to Contains. The two friendly-name readers look at a camera's name in two places:
 * the live registry, through the Windows registry calls, and the machine's recorded registry
 * writes.
 */
#include "DeviceStackFixture.h"

#include <objbase.h>

#include <machine/ProcessBitness.h>

#include <cstdlib>

#include <cstdio>

void DeviceStackFixture::SetUp() {
  // The library runs as the 32-bit program it is on Windows, with the 32-bit registry view.
  ::setenv(machine::k32BitVariable, "1", 1);
  devices_.SetInstallDelay(kInstallDelayMs);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void DeviceStackFixture::TearDown() {
  CoUninitialize();
  ::unsetenv(machine::k32BitVariable);
}

// Collects each output line without its newline. A line longer than 2047 characters arrives as
// several entries, and a non-zero exit fails the calling test without stopping it.
std::vector<std::string> DeviceStackFixture::Probe(const std::string& arguments) {
  std::string command = std::string(HALVETOR_BIN_DIR) + "/DeviceProbe.exe " + arguments;
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  char line[2048];
  while (fgets(line, sizeof line, pipe)) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

// An empty text matches any line with the prefix, which lets a test check only that some line of
// that kind exists.
bool DeviceStackFixture::Contains(const std::vector<std::string>& lines, const std::string& prefix,
                                  const std::string& text) {
  for (const std::string& line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0 && line.find(text) != std::string::npos) return true;
  return false;
}

std::wstring DeviceStackFixture::CameraFriendlyNameInRegistry(uint32_t serial) {
  const std::wstring classKey =
      L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"";
  std::wstring found;
  // Serial 101 gives &101#, which is searched for in the name of each interface key under the
  // class key.
  std::wstring serialText = L"&" + std::to_wstring(serial) + L"#";
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::wstring interfaceKey = classKey + L"\\" + name;
    if (interfaceKey.find(serialText) == std::wstring::npos) continue;
    HKEY interface = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, interfaceKey.c_str(), 0, KEY_READ, &interface) != ERROR_SUCCESS) continue;
    wchar_t reference[256];
    length = 256;
    // Only the first reference subkey of each matching interface is read, and a later match
    // overwrites an earlier one.
    if (RegEnumKeyExW(interface, 0, reference, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      HKEY parameters = nullptr;
      std::wstring path = interfaceKey + L"\\" + reference + L"\\Device Parameters";
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &parameters) == ERROR_SUCCESS) {
        wchar_t value[256] = {};
        // One character is held back so the zero-filled buffer always ends in a zero, and c_str
        // then cuts at the first zero.
        DWORD size = sizeof value - sizeof(wchar_t);
        if (RegQueryValueExW(parameters, L"FriendlyName", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS)
          found = std::wstring(value, size / sizeof(wchar_t)).c_str();  // with or without its zero
        RegCloseKey(parameters);
      }
    }
    RegCloseKey(interface);
  }
  RegCloseKey(key);
  return found;
}

std::vector<std::wstring> DeviceStackFixture::CameraFriendlyNamesWritten(uint32_t serial) const {
  std::vector<std::wstring> names;
  const std::string serialText = "&" + std::to_string(serial) + "#";
  for (const machine::RegistryWrite& write : machine::Registry(machine_.Directory()).Writes()) {
    if (write.given.name != "FriendlyName" || write.keyPath.find(serialText) == std::string::npos) continue;
    const std::vector<uint8_t>& bytes = write.given.data;
    EXPECT_EQ(bytes.size() % 2, 0u) << "half a character";
    std::wstring name;
    // Byte pairs are read low byte first, so 'S', 0 gives L'S'; an odd last byte, flagged above,
    // is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) name.push_back(static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8));
    names.push_back(name);
  }
  return names;
}
