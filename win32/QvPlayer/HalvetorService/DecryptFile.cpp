#include "DecryptFile.h"

#include <windows.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cwchar>
#include <memory>
#include <vector>

#include "SettingsKeyStore.h"

namespace {

// Deletes an old plaintext file; false, with the trace line, when it cannot be deleted.
bool RemoveOldPlaintext(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  if (DeleteFileW(path.c_str())) return true;
  WCHAR line[600];
  std::swprintf(line, sizeof line / sizeof line[0], L"File %20ls cannot be removed\n", path.c_str());
  OutputDebugStringW(line);
  return false;
}

// The whole encrypted file; false when it cannot be opened or read, or is too long to be
// a settings file.
bool ReadCiphertext(const std::wstring& path, std::vector<unsigned char>* ciphertext) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kPlaintextBufferSize;
  DWORD read = 0;
  if (ok) {
    ciphertext->resize(static_cast<size_t>(size.QuadPart));
    ok = ReadFile(file, ciphertext->data(), static_cast<DWORD>(ciphertext->size()), &read, nullptr) != FALSE;
    ciphertext->resize(read);
  }
  CloseHandle(file);
  return ok;
}

bool WriteAll(HANDLE file, const unsigned char* bytes, DWORD length) {
  DWORD written = 0;
  return WriteFile(file, bytes, length, &written, nullptr) && written == length && FlushFileBuffers(file);
}

}  // namespace

bool DecryptFile(const std::wstring& encryptedPath, const std::wstring& plaintextPath) {
  if (!RemoveOldPlaintext(plaintextPath)) return false;
  std::vector<unsigned char> ciphertext;
  if (!ReadCiphertext(encryptedPath, &ciphertext)) return false;
  HANDLE plaintextFile = CreateFileW(plaintextPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (plaintextFile == INVALID_HANDLE_VALUE) return false;

  std::unique_ptr<unsigned char[]> plaintext(new unsigned char[kPlaintextBufferSize]);
  std::string key, iv;
  int length = -1;
  if (SettingsKeyStore::Read(&key, &iv)) {
    length = AesDecrypt(ciphertext.data(), static_cast<int>(ciphertext.size()), key.c_str(), iv.c_str(),
                        plaintext.get());
  } else {
    OutputDebugStringW(L"Settings key not installed\n");
  }
  SettingsKeyStore::Wipe(&key);
  SettingsKeyStore::Wipe(&iv);
  bool written = false;
  if (length >= 0) {
    plaintext[length] = 0;
    written = WriteAll(plaintextFile, plaintext.get(), static_cast<DWORD>(length));
  }
  OPENSSL_cleanse(plaintext.get(), kPlaintextBufferSize);
  CloseHandle(plaintextFile);
  return written;
}

int AesDecrypt(const unsigned char* ciphertext, int length, const char* key, const char* iv,
               unsigned char* output) {
  // Padding leaves at least one byte, so the plaintext and its zero fit the buffer.
  if (length < 0 || length > kPlaintextBufferSize) return -1;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (!context) return -1;
  // Decryption may write a block more than it reports before the final step.
  std::vector<unsigned char> work(static_cast<size_t>(length) + EVP_MAX_BLOCK_LENGTH);
  int updated = 0, finished = 0;
  bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key),
                               reinterpret_cast<const unsigned char*>(iv)) == 1 &&
            EVP_DecryptUpdate(context, work.data(), &updated, ciphertext, length) == 1 &&
            EVP_DecryptFinal_ex(context, work.data() + updated, &finished) == 1;
  EVP_CIPHER_CTX_free(context);
  int total = ok ? updated + finished : -1;
  if (ok) std::copy(work.begin(), work.begin() + total, output);
  OPENSSL_cleanse(work.data(), work.size());
  return total;
}
