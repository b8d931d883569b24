// The registry functions over the machine's registry.
#include <windows.h>

#include "shared/KernelObject.h"
#include "shared/TextConversion.h"

#include <machine/DeviceStack.h>
#include <machine/MachineDirectory.h>
#include <machine/ProcessBitness.h>
#include <machine/Registry.h>
#include <machine/TextCodec.h>

#include <cctype>
#include <cstring>
#include <cwchar>
#include <stdexcept>

namespace {

using machine::Registry;

// The handle-table object for an opened key: the machine's key id and the access granted at open,
// which Require checks on each call.
class RegistryKeyObject : public winapi::KernelObject {
 public:
  RegistryKeyObject(Registry::KeyId key, REGSAM access) : key_(key), access_(access) {}
  Registry::KeyId Key() const { return key_; }
  REGSAM Access() const { return access_; }

 private:
  Registry::KeyId key_;
  REGSAM access_;
};

// A handle resolved to its key id and granted access; kNoKey until Resolve fills it.
struct OpenKey {
  Registry::KeyId id = Registry::kNoKey;
  REGSAM access = 0;
};

// The key behind a handle: a predefined key, or one that RegOpenKeyExW and RegCreateKeyExW
// handed out.
bool Resolve(HKEY handle, OpenKey* key) {
  struct Predefined {
    HKEY handle;
    Registry::KeyId id;
  };
  static const Predefined kPredefined[] = {
      {HKEY_CLASSES_ROOT, Registry::kClassesRoot}, {HKEY_CURRENT_USER, Registry::kCurrentUser},
      {HKEY_LOCAL_MACHINE, Registry::kLocalMachine}, {HKEY_USERS, Registry::kUsers},
      {HKEY_CURRENT_CONFIG, Registry::kCurrentConfig},
  };
  // Predefined roots need no open and carry every key right.
  for (const Predefined& entry : kPredefined) {
    if (entry.handle == handle) {
      key->id = entry.id;
      key->access = KEY_ALL_ACCESS;
      return true;
    }
  }
  // Any handle that is not a predefined root must be a key object in the handle table; other
  // handles and unknown values fail.
  auto object = winapi::LookupHandleAs<RegistryKeyObject>(handle);
  if (!object) return false;
  key->id = object->Key();
  key->access = object->Access();
  return true;
}

// The key of a handle that carries the right a call needs (0: none needed).
LSTATUS Require(HKEY handle, REGSAM right, OpenKey* key) {
  if (!Resolve(handle, key)) return ERROR_INVALID_HANDLE;
  // Every bit of right must be granted: a handle opened with KEY_READ asking for KEY_SET_VALUE is
  // denied, and a right of 0 always passes.
  if ((key->access & right) != right) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Generic rights and MAXIMUM_ALLOWED in terms of key rights; the local system account
// holds them all.
REGSAM Granted(REGSAM desired) {
  // Generic bits, MAXIMUM_ALLOWED and the two view flags are dropped and specific rights kept;
  // GENERIC_READ | KEY_SET_VALUE becomes KEY_READ | KEY_SET_VALUE.
  REGSAM granted = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED |
                               KEY_WOW64_RES);
  if (desired & GENERIC_READ) granted |= KEY_READ;
  if (desired & GENERIC_WRITE) granted |= KEY_WRITE;
  if (desired & GENERIC_EXECUTE) granted |= KEY_EXECUTE;
  if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) granted |= KEY_ALL_ACCESS;
  return granted;
}

// Types whose data is text: the store keeps it as UTF-16LE bytes and callers see WCHAR units.
bool IsWideType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK; }

// The caller's form of stored data: wide text in WCHARs.
std::vector<BYTE> ToCaller(const machine::RegistryValue& value) {
  if (!IsWideType(value.type)) return value.data;
  std::u16string units = machine::TextCodec::FromUtf16Le(value.data.data(), value.data.size());
  if (value.data.size() % 2) units.push_back(value.data.back());  // an odd last byte stays a unit
  // Units are written with memcpy, which needs no alignment in the byte buffer.
  std::vector<BYTE> bytes(units.size() * sizeof(WCHAR));
  for (size_t i = 0; i < units.size(); ++i) {
    WCHAR unit = units[i];
    std::memcpy(bytes.data() + i * sizeof(WCHAR), &unit, sizeof(WCHAR));
  }
  return bytes;
}

std::vector<uint8_t> FromCaller(DWORD type, const BYTE* data, DWORD size) {
  // Null data or a size of 0 stores an empty value.
  if (!data || !size) return {};
  if (!IsWideType(type)) return std::vector<uint8_t>(data, data + size);
  // Text is taken as whole WCHAR units; a partial unit at the end of size is dropped.
  std::vector<WCHAR> wide(size / sizeof(WCHAR));
  std::memcpy(wide.data(), data, wide.size() * sizeof(WCHAR));
  return machine::TextCodec::ToUtf16Le(winapi::ToUnits(wide.data(), wide.size()));
}

// Windows adds the terminator that a text's count leaves out when the caller's buffer has a
// zero right after the last unit counted; text without a zero there is stored as given.
DWORD WithTerminator(DWORD type, const BYTE* data, DWORD size) {
  // Only the three string types get a terminator added; REG_LINK and binary types keep the
  // caller's count.
  if (!data || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)) return size;
  size_t units = size / sizeof(WCHAR);
  if (units == 0) return size;
  WCHAR last = 0, next = 0;
  std::memcpy(&last, data + (units - 1) * sizeof(WCHAR), sizeof(WCHAR));
  if (last == 0) return size;  // terminated: nothing past the count is read
  // This reads one unit past the caller's count: "ab" counted as two units with a zero unit after
  // it is stored as three, the zero included.
  std::memcpy(&next, data + units * sizeof(WCHAR), sizeof(WCHAR));
  return next == 0 ? size + static_cast<DWORD>(sizeof(WCHAR)) : size;
}

DWORD UnitCount(const std::string& utf8) {
  // Lengths are counted in UTF-16 units, as Windows reports them: "é" is two UTF-8 bytes but one
  // unit.
  return static_cast<DWORD>(machine::TextCodec::Utf8ToUtf16(utf8).size());
}

// Runs a machine call, turning a store that cannot be read into Windows' registry errors.
template <class F>
LSTATUS Guarded(F f) {
  try {
    // The machine call's status passes through unchanged as a Windows error code, such as Open's
    // 2, ERROR_FILE_NOT_FOUND.
    return static_cast<LSTATUS>(f());
  } catch (const std::runtime_error&) {
    return ERROR_REGISTRY_IO_FAILED;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_CORRUPT;
  }
}

// A fresh Registry over the current machine directory for each call; nothing is kept between
// calls.
Registry TheRegistry() { return Registry(machine::MachineDirectory::Current()); }

// Copies a name into a caller's buffer of *size characters (terminator included); on
// success *size is the length without it.
LSTATUS CopyName(const std::string& name, LPWSTR buffer, LPDWORD size) {
  std::wstring wide = winapi::ToWide(name);
  // The terminator must fit too: "Run" needs *size of at least 4, and a smaller buffer gets
  // ERROR_MORE_DATA with *size left as it was.
  if (wide.size() + 1 > *size) return ERROR_MORE_DATA;
  std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
  *size = static_cast<DWORD>(wide.size());
  return ERROR_SUCCESS;
}

LSTATUS CopyData(const machine::RegistryValue& value, LPDWORD type, LPBYTE data, LPDWORD size) {
  // A buffer without its size is rejected; a null data pointer with a size asks only for the size
  // and type.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> bytes = ToCaller(value);
  if (type) *type = value.type;
  LSTATUS result = ERROR_SUCCESS;
  if (data) {
    // A buffer that is too small gets ERROR_MORE_DATA and no bytes, but *size below still reports
    // the size needed.
    if (*size < bytes.size()) result = ERROR_MORE_DATA;
    else if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  }
  if (size) *size = static_cast<DWORD>(bytes.size());
  return result;
}

// The registry view a call sees: a 32-bit process, unless it asks for KEY_WOW64_64KEY, and
// any process asking for KEY_WOW64_32KEY find HKEY_LOCAL_MACHINE\SOFTWARE's keys under
// SOFTWARE\WOW6432Node. Paths relative to a key already opened stay as they are.
std::string InView(const OpenKey& parent, const std::string& path, REGSAM sam) {
  bool view32 = (sam & KEY_WOW64_32KEY) || (machine::ProcessIs32Bit() && !(sam & KEY_WOW64_64KEY));
  if (!view32 || parent.id != Registry::kLocalMachine) return path;
  const std::string software = "SOFTWARE";
  const std::string node = "WOW6432Node";
  // Leading backslashes are skipped before matching SOFTWARE, which matches in any case and keeps
  // the caller's case.
  size_t start = path.find_first_not_of('\\');
  if (start == std::string::npos || path.size() - start < software.size() ||
      !machine::TextCodec::EqualsIgnoreCase(path.substr(start, software.size()), software))
    return path;
  size_t end = start + software.size();
  if (end < path.size() && path[end] != '\\') return path;  // "SOFTWAREX" is no such key
  size_t next = path.find_first_not_of('\\', end);
  std::string rest = next == std::string::npos ? std::string() : path.substr(next);
  std::string first = rest.substr(0, rest.find('\\'));
  // A path already under WOW6432Node is left as it is, so it is never redirected twice.
  if (machine::TextCodec::EqualsIgnoreCase(first, node)) return path;
  // "Software\Foo" becomes "Software\WOW6432Node\Foo", a bare "\Software" becomes
  // "\Software\WOW6432Node", and doubled backslashes right after SOFTWARE collapse to one.
  return path.substr(0, end) + "\\" + node + (rest.empty() ? "" : "\\" + rest);
}

LSTATUS OpenOrCreate(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, PHKEY phkResult, bool create,
                     DWORD options, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // Asking for both views at once is rejected.
  if ((samDesired & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
  OpenKey parent;
  if (!Resolve(hKey, &parent)) return ERROR_INVALID_HANDLE;
  std::string path = winapi::ToUtf8(lpSubKey);
  // Windows reads "Key\\" as "Key"; a path of backslashes alone stays a bad one.
  size_t end = path.find_last_not_of('\\');
  if (end != std::string::npos) path.erase(end + 1);
  // The classes root opened by no subkey is the predefined handle itself.
  if (!create && hKey == HKEY_CLASSES_ROOT && path.empty()) {
    *phkResult = HKEY_CLASSES_ROOT;
    return ERROR_SUCCESS;
  }
  // The view is applied after trimming, so "SOFTWARE\" is matched as "SOFTWARE".
  path = InView(parent, path, samDesired);
  Registry registry = TheRegistry();
  Registry::KeyId key = Registry::kNoKey;
  bool created = false;
  LSTATUS result = Guarded([&] {
    // Open's status 2 means the key does not exist; only then, and only for a create, is the key
    // made, otherwise Open's status is the result.
    uint32_t opened = registry.Open(parent.id, path, &key);
    if (opened != 2 || !create) return opened;
    // Creation is checked against the caller's rights on the parent key itself, not the
    // handle's granted access, as Windows does.
    return registry.Create(parent.id, path, &key, &created, (options & REG_OPTION_VOLATILE) != 0);
  });
  if (result != ERROR_SUCCESS) return result;
  *phkResult = static_cast<HKEY>(winapi::InsertHandle(std::make_shared<RegistryKeyObject>(key, Granted(samDesired))));
  // created stays false when an existing key was opened, so a create reports
  // REG_OPENED_EXISTING_KEY for it.
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

}  // namespace

// Creates or opens a subkey; of dwOptions only REG_OPTION_VOLATILE is used, and the class and
// security attributes are not read.
LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                               PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return OpenOrCreate(hKey, lpSubKey, samDesired, phkResult, true, dwOptions, lpdwDisposition);
}

namespace {

// Windows keeps the interfaces it installed for a device under DeviceClasses: opening one is
// a look for a device, recorded as the machine's other device lookups are.
void NoteDeviceClassLook(HKEY hKey, LPCWSTR lpSubKey, LSTATUS result) {
  static const std::string kDeviceClasses = "system\\currentcontrolset\\control\\deviceclasses\\";
  // Only paths opened directly under HKEY_LOCAL_MACHINE are noted; a path reached through an
  // opened key is not.
  if (hKey != HKEY_LOCAL_MACHINE || !lpSubKey) return;
  std::string path = winapi::ToUtf8(lpSubKey);
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The prefix is lower case and compared with a lowered copy, so the match ignores case, while
  // the part logged after it keeps the caller's case.
  if (lower.compare(0, kDeviceClasses.size(), kDeviceClasses) != 0) return;
  try {
    machine::DeviceStack::Current().LogLookup(machine::DeviceLookup::kDeviceClassKey, path.substr(kDeviceClasses.size()),
                                              static_cast<uint32_t>(result));
  } catch (...) {
    // The record is for tests; the caller's open stands either way.
  }
}

}  // namespace

// Opens a subkey; ulOptions is not read. The device-class lookup is noted after the open with its
// result, failures included.
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  LSTATUS result = OpenOrCreate(hKey, lpSubKey, samDesired, phkResult, false, 0, nullptr);
  NoteDeviceClassLook(hKey, lpSubKey, result);
  return result;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  OpenKey key;
  if (!Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  // A predefined root resolves but has no key object, so closing it succeeds and leaves it usable.
  if (!winapi::LookupHandleAs<RegistryKeyObject>(hKey)) return ERROR_SUCCESS;  // predefined
  winapi::RemoveHandle(hKey);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  OpenKey key;
  if (LSTATUS denied = Require(hKey, KEY_SET_VALUE, &key)) return denied;
  // Null data with a size fails, while null data with a size of 0 stores an empty value.
  if (!lpData && cbData) return ERROR_NOACCESS;
  machine::RegistryValue value;
  value.name = winapi::ToUtf8(lpValueName);
  value.type = dwType;
  value.data = FromCaller(dwType, lpData, WithTerminator(dwType, lpData, cbData));
  Registry registry = TheRegistry();
  // What the caller counted, in the store's two bytes a unit.
  size_t given = IsWideType(dwType) ? cbData / sizeof(WCHAR) * 2 : cbData;
  // For REG_SZ with cbData 7, given is 6, three whole units of two bytes, even when value.data
  // holds a fourth unit from the added terminator.
  return Guarded([&] { return registry.SetValue(key.id, value, given); });
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  OpenKey key;
  if (LSTATUS denied = Require(hKey, KEY_QUERY_VALUE, &key)) return denied;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  machine::RegistryValue value;
  Registry registry = TheRegistry();
  // A lookup that fails returns its status before any output is written.
  LSTATUS found = Guarded([&] { return registry.GetValue(key.id, winapi::ToUtf8(lpValueName), &value); });
  if (found != ERROR_SUCCESS) return found;
  return CopyData(value, lpType, lpData, lpcbData);
}

// Deleting a value needs KEY_SET_VALUE, the same right as setting one.
LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  OpenKey key;
  if (LSTATUS denied = Require(hKey, KEY_SET_VALUE, &key)) return denied;
  Registry registry = TheRegistry();
  return Guarded([&] { return registry.DeleteValue(key.id, winapi::ToUtf8(lpValueName)); });
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  OpenKey key;
  if (LSTATUS denied = Require(hKey, KEY_ENUMERATE_SUB_KEYS, &key)) return denied;
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  Registry registry = TheRegistry();
  std::vector<std::string> names;
  // The whole subkey list is read on each call and indexed by dwIndex, so the order is whatever
  // SubKeys returns.
  LSTATUS listed = Guarded([&] { return registry.SubKeys(key.id, &names); });
  if (listed != ERROR_SUCCESS) return listed;
  if (dwIndex >= names.size()) return ERROR_NO_MORE_ITEMS;
  LSTATUS copied = CopyName(names[dwIndex], lpName, lpcchName);
  if (copied != ERROR_SUCCESS) return copied;
  // Keys have no class here: a class buffer with room gets an empty text.
  if (lpClass && lpcchClass && *lpcchClass) {
    lpClass[0] = L'\0';
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) {
    Registry::KeyId child;
    uint64_t time = 0;
    // The child's write time is read by opening it by name; any failure is ignored and reports a
    // time of 0.
    Guarded([&] {
      uint32_t opened = registry.Open(key.id, names[dwIndex], &child);
      return opened == 0 ? registry.LastWriteTime(child, &time) : opened;
    });
    // The 64-bit time is split into FILETIME's low and high halves.
    lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(time);
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(time >> 32);
  }
  return ERROR_SUCCESS;
}

// Enumerates values by index over a full list read on each call, the same way RegEnumKeyExW does
// for subkeys.
LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  OpenKey key;
  if (LSTATUS denied = Require(hKey, KEY_QUERY_VALUE, &key)) return denied;
  if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
  Registry registry = TheRegistry();
  std::vector<machine::RegistryValue> values;
  LSTATUS listed = Guarded([&] { return registry.Values(key.id, &values); });
  if (listed != ERROR_SUCCESS) return listed;
  if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
  LSTATUS copied = CopyName(values[dwIndex].name, lpValueName, lpcchValueName);
  if (copied != ERROR_SUCCESS) {
    // The type and the data size are still reported; the data is not copied.
    if (lpType) *lpType = values[dwIndex].type;
    if (lpcbData) *lpcbData = static_cast<DWORD>(ToCaller(values[dwIndex]).size());
    return copied;
  }
  return CopyData(values[dwIndex], lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  OpenKey key;
  // Counting subkeys here needs KEY_QUERY_VALUE only, not KEY_ENUMERATE_SUB_KEYS.
  if (LSTATUS denied = Require(hKey, KEY_QUERY_VALUE, &key)) return denied;
  if (lpClass && !lpcchClass) return ERROR_INVALID_PARAMETER;
  Registry registry = TheRegistry();
  std::vector<std::string> names;
  std::vector<machine::RegistryValue> values;
  uint64_t time = 0;
  LSTATUS read = Guarded([&] {
    // Subkeys, values and write time are read in order, stopping at the first failure.
    uint32_t result = registry.SubKeys(key.id, &names);
    if (result == 0) result = registry.Values(key.id, &values);
    if (result == 0) result = registry.LastWriteTime(key.id, &time);
    return result;
  });
  if (read != ERROR_SUCCESS) return read;
  if (lpClass && lpcchClass) {
    // A class buffer of zero characters cannot hold even the empty class.
    if (*lpcchClass == 0) return ERROR_MORE_DATA;
    lpClass[0] = L'\0';
  }
  if (lpcchClass) *lpcchClass = 0;
  DWORD longestKey = 0, longestName = 0, largestData = 0;
  // Longest names are counted in UTF-16 units without a terminator; the largest data is measured
  // in the form the caller would receive it.
  for (const std::string& name : names) longestKey = std::max(longestKey, UnitCount(name));
  for (const machine::RegistryValue& value : values) {
    longestName = std::max(longestName, UnitCount(value.name));
    largestData = std::max(largestData, static_cast<DWORD>(ToCaller(value).size()));
  }
  if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(names.size());
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = longestKey;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = static_cast<DWORD>(values.size());
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = longestName;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = largestData;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) {
    lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(time);
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(time >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  if ((samDesired & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
  OpenKey key;
  // Only the handle is checked, for no particular right; whether the key may be deleted is left to
  // the machine's call.
  if (!Resolve(hKey, &key)) return ERROR_INVALID_HANDLE;
  Registry registry = TheRegistry();
  // The subkey path goes through the same view redirection as an open.
  return Guarded([&] { return registry.DeleteKey(key.id, InView(key, winapi::ToUtf8(lpSubKey), samDesired)); });
}

// samDesired of 0 picks the process's default view, so a 32-bit process deletes under WOW6432Node.
LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return RegDeleteKeyExW(hKey, lpSubKey, 0, 0); }
