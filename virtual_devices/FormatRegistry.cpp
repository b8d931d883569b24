#include "FormatRegistry.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "RecordBuilder.h"

namespace {

const wchar_t kCameraKeyPrefix[] = L"SOFTWARE\\Ostrane\\Brisolt\\VCAM";
const wchar_t kAudioKey[] = L"SOFTWARE\\Ostrane\\Tamsure";

bool CreateForWriting(const std::wstring& path, HKEY* key) {
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_WRITE | KEY_WOW64_64KEY, nullptr, key, nullptr) == ERROR_SUCCESS;
}

void SetDword(HKEY key, const wchar_t* name, DWORD value) {
  RecordBuilder data;
  data.U32(value);
  RegSetValueExW(key, name, 0, REG_DWORD, data.Bytes().data(), static_cast<DWORD>(data.Size()));
}

}  // namespace

int StoreVideoFormats(int serial, int count, int size, const void* records) {
  std::wstring path = kCameraKeyPrefix + std::to_wstring(serial);
  if (count == 0 || size == 0 || records == nullptr)
    return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0) == ERROR_SUCCESS ? 1 : -1;
  // A negative count or size, or a product beyond 32 bits, describes no array the caller has.
  uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
  if (count < 0 || size < 0 || bytes > UINT32_MAX) return -1;
  HKEY key = nullptr;
  if (!CreateForWriting(path, &key)) return -1;
  SetDword(key, L"DataRangesCount", static_cast<DWORD>(count));
  SetDword(key, L"DataRangeSize", static_cast<DWORD>(size));
  RegSetValueExW(key, L"DataRanges", 0, REG_BINARY, static_cast<const BYTE*>(records), static_cast<DWORD>(bytes));
  RegCloseKey(key);
  return 1;
}

int StoreAudioRange(const wchar_t* minName, int minValue, const wchar_t* maxName, int maxValue) {
  HKEY key = nullptr;
  if (!CreateForWriting(kAudioKey, &key)) return -1;
  SetDword(key, minName, static_cast<DWORD>(minValue));
  SetDword(key, maxName, static_cast<DWORD>(maxValue));
  RegCloseKey(key);
  return 1;
}
