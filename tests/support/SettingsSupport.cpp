/*
 * Helps the settings tests: it stores a key and IV as strings under the service's registry key on
 * the temporary machine, encrypts text with AES-256-CBC through OpenSSL's EVP calls, and reads and
 * writes whole files in binary mode.
 */
#include "SettingsSupport.h"

#include <machine/Registry.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace settings_test {

void InstallKey(const test_support::TempMachine& machine, const std::string& key, const std::string& iv) {
  machine::Registry registry(machine.Directory());
  registry.SetString("HKLM\\SOFTWARE\\Halvetor\\HalvetorService", "SettingsKey", key);
  registry.SetString("HKLM\\SOFTWARE\\Halvetor\\HalvetorService", "SettingsIV", iv);
}

std::string Encrypt(const std::string& plaintext, const std::string& key, const std::string& iv) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // Padding adds at most one 16-byte block, so 32 spare bytes are enough; 20 bytes of text, for
  // example, encrypt to 32.
  std::vector<unsigned char> out(plaintext.size() + 32);
  int first = 0, last = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_EncryptUpdate(context, out.data(), &first, reinterpret_cast<const unsigned char*>(plaintext.data()),
                    static_cast<int>(plaintext.size()));
  // Final writes the padding block after the bytes Update produced, and first + last is the
  // ciphertext length.
  EVP_EncryptFinal_ex(context, out.data() + first, &last);
  EVP_CIPHER_CTX_free(context);
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(first + last));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Missing parent folders are made first, so a path deep in a fresh machine can be written.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace settings_test
