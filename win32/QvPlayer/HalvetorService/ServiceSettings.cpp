/*
 * Keeps the service's shared globals: its module folder, the receiver name and the Base64
 * alphabet. Provides Base64 encoding and decoding over that alphabet and the deletion of directory
 * trees. DeleteDirectory and DeleteContents call each other, so subfolders are emptied depth first
 * before each is removed.
 */
#include "ServiceSettings.h"

#include <windows.h>

#include <cctype>

std::wstring g_moduleDir;
std::wstring g_rxAppName;
const std::string g_base64Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void SetModuleDirectory() {
  const DWORD kModulePathChars = 260;
  WCHAR buffer[kModulePathChars] = {};
  DWORD length = GetModuleFileNameW(nullptr, buffer, kModulePathChars);
  // A path that filled the buffer is cut to 259 characters instead of being refused.
  std::wstring path(buffer, length < kModulePathChars ? length : kModulePathChars - 1);
  size_t slash = path.rfind(L'\\');
  std::wstring fileName = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // Every occurrence of the file name goes; normally that is only the last component.
  if (!fileName.empty()) {
    // The search resumes where the erase happened, so "C:\a\svc.exe" becomes "C:\a\" and keeps its
    // trailing backslash.
    for (size_t at = path.find(fileName); at != std::wstring::npos; at = path.find(fileName, at))
      path.erase(at, fileName.size());
  }
  g_moduleDir = path;
}

bool IsBase64Char(unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; }

// Every 3 bytes become 4 characters, and a short last group is padded. For the single byte 0x4D,
// the group is 0x4D0000: bits 18+ give 19 ('T'), bits 12–17 give 16 ('Q'), so the result is
// "TQ==".
std::string Base64Encode(const unsigned char* bytes, unsigned int length) {
  std::string text;
  for (unsigned int i = 0; i < length; i += 3) {
    unsigned int group = static_cast<unsigned int>(bytes[i]) << 16;
    if (i + 1 < length) group |= static_cast<unsigned int>(bytes[i + 1]) << 8;
    if (i + 2 < length) group |= bytes[i + 2];
    text += g_base64Chars[(group >> 18) & 63];
    text += g_base64Chars[(group >> 12) & 63];
    text += i + 1 < length ? g_base64Chars[(group >> 6) & 63] : '=';
    text += i + 2 < length ? g_base64Chars[group & 63] : '=';
  }
  return text;
}

std::string Base64Decode(const std::string& text) {
  std::string bytes;
  unsigned int group = 0;
  int count = 0;
  for (unsigned char c : text) {
    if (c == '=' || !IsBase64Char(c)) break;
    // The alphabet check above means find returns an index from 0 to 63, which supplies 6 more
    // bits.
    group = (group << 6) | static_cast<unsigned int>(g_base64Chars.find(static_cast<char>(c)));
    // Four characters give 24 bits, which are emitted as 3 bytes, high byte first.
    if (++count == 4) {
      bytes += static_cast<char>((group >> 16) & 0xFF);
      bytes += static_cast<char>((group >> 8) & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  // A final partial group of n characters holds n - 1 bytes.
  if (count >= 2) {
    // Left-aligns the leftover bits. "TQ" gives (19<<6|16)<<12 = 0x4D0000, which yields the one
    // byte 0x4D.
    group <<= 6 * (4 - count);
    bytes += static_cast<char>((group >> 16) & 0xFF);
    if (count == 3) bytes += static_cast<char>((group >> 8) & 0xFF);
  }
  return bytes;
}

namespace {

// Deletes the files of the directory and every subdirectory with its contents.
void DeleteContents(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((path + L"/*.*").c_str(), &entry);
  // A folder that cannot be listed is left untouched.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = entry.cFileName;
    std::wstring full = path + L"\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // "." and ".." are skipped; recursing into them would revisit this folder or its parent.
      if (name != L"." && name != L"..") DeleteDirectory(full);
    } else {
      DeleteFileW(full.c_str());
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

}  // namespace

void DeleteDirectory(const std::wstring& path) {
  DeleteContents(path);
  // Removal fails, with no report, when something inside could not be deleted.
  RemoveDirectoryW(path.c_str());
}

// Unlike DeleteDirectory, this leaves the folder itself in place.
void EmptyDirectory(const std::wstring& path) { DeleteContents(path); }
