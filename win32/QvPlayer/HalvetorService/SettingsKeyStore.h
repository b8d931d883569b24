#pragma once
// Where the service keeps the key and initialisation vector of its settings file: two
// REG_SZ values under HKEY_LOCAL_MACHINE\SOFTWARE\Halvetor\HalvetorService, "SettingsKey"
// (32 ASCII characters, the AES-256 key bytes) and "SettingsIV" (16 ASCII characters, the
// CBC initialisation vector). The installer writes them and restricts the key to SYSTEM and
// the administrators; they are never part of the program.
#include <string>

namespace SettingsKeyStore {

constexpr int kKeyLength = 32;
constexpr int kIvLength = 16;

// Reads both texts; false (and both empty) when either is missing or not of its length.
bool Read(std::string* key, std::string* iv);
// Overwrites a text that held key material.
void Wipe(std::string* text);

}  // namespace SettingsKeyStore
