/*
 * Reads the settings key and IV from two registry values, accepting each only as printable ASCII
 * of exactly its length, and overwrites every temporary copy before returning.
 */
#include "SettingsKeyStore.h"

#include <windows.h>

#include <openssl/crypto.h>

namespace {

const wchar_t kStoreKey[] = L"SOFTWARE\\Halvetor\\HalvetorService";

// An ASCII text of exactly length characters from a REG_SZ value.
bool ReadText(HKEY key, const wchar_t* name, int length, std::string* text) {
  WCHAR buffer[64] = {};
  DWORD type = 0;
  // One WCHAR is held back so the zeroed buffer stays terminated even if the stored value has
  // none; a longer value makes the query fail.
  DWORD bytes = sizeof(buffer) - sizeof(WCHAR);
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
  bool ok = status == ERROR_SUCCESS && type == REG_SZ;
  std::string ascii;
  for (int i = 0; ok && buffer[i]; ++i) {
    if (buffer[i] < 0x20 || buffer[i] > 0x7E) ok = false;
    else ascii.push_back(static_cast<char>(buffer[i]));
  }
  ok = ok && static_cast<int>(ascii.size()) == length;
  if (ok) text->swap(ascii);
  OPENSSL_cleanse(buffer, sizeof(buffer));
  SettingsKeyStore::Wipe(&ascii);
  return ok;
}

}  // namespace

namespace SettingsKeyStore {

bool Read(std::string* key, std::string* iv) {
  HKEY store = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStoreKey, 0, KEY_QUERY_VALUE, &store) != ERROR_SUCCESS) return false;
  // The IV is read only after the key succeeds; on any failure both are wiped, so a caller never
  // keeps one half.
  bool ok = ReadText(store, L"SettingsKey", kKeyLength, key) && ReadText(store, L"SettingsIV", kIvLength, iv);
  RegCloseKey(store);
  if (!ok) {
    Wipe(key);
    Wipe(iv);
  }
  return ok;
}

void Wipe(std::string* text) {
  if (!text->empty()) OPENSSL_cleanse(&(*text)[0], text->size());
  text->clear();
}

}  // namespace SettingsKeyStore
