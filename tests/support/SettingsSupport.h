#pragma once
// Settings files for the tests: a key pair installed on the test's machine and INI texts
// encrypted with it by OpenSSL.
#include <string>

#include "TempMachine.h"

namespace settings_test {

// 32 and 16 ASCII characters, as the installer writes them.
constexpr char kKey[] = "0123456789abcdefghijklmnopqrstuv";
constexpr char kIv[] = "IV-of-16-bytes!!";

// Writes the pair into the service's key store on the machine.
void InstallKey(const test_support::TempMachine& machine, const std::string& key = kKey,
                const std::string& iv = kIv);
// AES-256-CBC with PKCS#7 padding.
std::string Encrypt(const std::string& plaintext, const std::string& key = kKey, const std::string& iv = kIv);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace settings_test
