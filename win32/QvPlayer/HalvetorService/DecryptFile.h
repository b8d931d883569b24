#pragma once
// The settings file's decryption: the whole file is one AES-256-CBC ciphertext with PKCS#7
// padding, no header; the key and initialisation vector come from SettingsKeyStore.
#include <string>

// Room for the plaintext and its terminating zero; a longer ciphertext is refused.
constexpr int kPlaintextBufferSize = 10240;

// Decrypts the file into the plaintext file; true when the plaintext was written. A failed
// decryption leaves the plaintext file empty; an old plaintext file that cannot be deleted
// stays and fails the call.
bool DecryptFile(const std::wstring& encryptedPath, const std::wstring& plaintextPath);

// The number of plaintext bytes written to output (room for kPlaintextBufferSize), or -1
// when the key or the padding is wrong, the ciphertext is no whole number of blocks, or it
// is longer than the buffer.
int AesDecrypt(const unsigned char* ciphertext, int length, const char* key, const char* iv,
               unsigned char* output);
