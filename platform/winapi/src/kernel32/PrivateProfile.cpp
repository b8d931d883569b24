// Initialisation files: sections in brackets, "key=value" lines, ";" comments. Files are
// read whole at each call and written whole through a temporary file; one in UTF-16LE (with
// its byte-order mark) stays so, any other is read and written as UTF-8.
#include <windows.h>

#include "shared/PathMapping.h"
#include "shared/TextConversion.h"

#include <machine/StateFile.h>
#include <machine/TextCodec.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Profile {
  bool exists = false;
  bool utf16 = false;
  std::vector<std::wstring> lines;
};

std::string ProfilePath(LPCWSTR fileName) {
  std::wstring name = fileName ? fileName : L"";
  if (name.find_first_of(L"\\/:") == std::wstring::npos) name = L"C:\\Windows\\" + name;
  return winapi::LinuxPath(name.c_str());
}

Profile Load(const std::string& path) {
  Profile profile;
  struct stat info;
  // A missing path, a failed stat or anything that is not a regular file, such as a directory,
  // gives an empty profile with exists false. Readers then see no sections, and writers start a
  // new file.
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return profile;
  profile.exists = true;
  std::string bytes = machine::StateFile::ReadWhole(path);
  std::wstring text;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    profile.utf16 = true;
    std::u16string units = machine::TextCodec::FromUtf16Le(reinterpret_cast<const uint8_t*>(bytes.data()) + 2,
                                                           bytes.size() - 2);
    text = winapi::ToWide(units);
  } else {
    // A UTF-8 byte-order mark is dropped here, and Save writes UTF-8 without one.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    text = winapi::ToWide(bytes);
  }
  // Splits on '\n' and drops one '\r' before it, so CRLF and LF files read alike. A final line end
  // adds no empty line, because start then equals the text size.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    profile.lines.push_back(line);
    start = end + 1;
  }
  return profile;
}

bool Save(const std::string& path, const Profile& profile) {
  std::wstring text;
  // Every line, the last one included, is written with CRLF, whatever line ends the file had
  // before.
  for (const std::wstring& line : profile.lines) text += line + L"\r\n";
  std::string bytes;
  if (profile.utf16) {
    bytes = "\xFF\xFE";
    std::vector<uint8_t> le = machine::TextCodec::ToUtf16Le(winapi::ToUnits(text.c_str(), text.size()));
    bytes.append(le.begin(), le.end());
  } else {
    bytes = winapi::ToUtf8(text.c_str(), text.size());
  }
  try {
    machine::StateFile::ReplaceWhole(path, bytes);
  } catch (const std::runtime_error&) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

std::wstring Trim(const std::wstring& text) {
  // Whitespace as judged by iswspace is cut from both ends, so an all-blank line becomes empty.
  size_t first = 0, last = text.size();
  while (first < last && std::iswspace(text[first])) ++first;
  while (last > first && std::iswspace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  // Section and key names match without regard to case, compared as UTF-8, so "[Setup]" is found
  // when "setup" is asked for.
  return machine::TextCodec::EqualsIgnoreCase(winapi::ToUtf8(a.c_str(), a.size()), winapi::ToUtf8(b.c_str(), b.size()));
}

// The section name of a "[name]" line.
bool SectionHeader(const std::wstring& line, std::wstring* name) {
  std::wstring trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] != L'[') return false;
  // Text after the first ']' is ignored, and a header without ']' takes the rest of the line as
  // its name. So "[ a ] x" names "a", and "[b" names "b".
  size_t close = trimmed.find(L']');
  *name = Trim(trimmed.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
  return true;
}

bool IsComment(const std::wstring& line) {
  std::wstring trimmed = Trim(line);
  // Blank lines count as comments here, so key listings and lookups skip them.
  return trimmed.empty() || trimmed[0] == L';';
}

// The key and value of a line in a section; a line without "=" is a key with no value.
void KeyValue(const std::wstring& line, std::wstring* key, std::wstring* value) {
  // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
  size_t equals = line.find(L'=');
  *key = Trim(line.substr(0, equals));
  *value = equals == std::wstring::npos ? std::wstring() : Trim(line.substr(equals + 1));
}

std::wstring Unquote(const std::wstring& value) {
  // One pair of matching double or single quotes is removed: "\"x \"" reads as "x " with its inner
  // blank kept, while 'x" stays as written.
  if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

// The lines of a section: [begin, end) after its header; false when there is none.
bool FindSection(const Profile& profile, const std::wstring& section, size_t* header, size_t* end) {
  std::wstring name;
  // The first header whose name matches wins, so lookups never reach a later section of the same
  // name.
  for (size_t i = 0; i < profile.lines.size(); ++i) {
    if (!SectionHeader(profile.lines[i], &name) || !SameName(name, section)) continue;
    *header = i;
    // The section runs up to the next header of any name, or to the end of the file, so its
    // trailing blank and comment lines belong to it.
    size_t j = i + 1;
    while (j < profile.lines.size() && !SectionHeader(profile.lines[j], &name)) ++j;
    *end = j;
    return true;
  }
  return false;
}

std::vector<std::wstring> SectionNames(const Profile& profile) {
  std::vector<std::wstring> names;
  std::wstring name;
  for (const std::wstring& line : profile.lines)
    if (SectionHeader(line, &name)) names.push_back(name);
  return names;
}

std::vector<std::wstring> KeyNames(const Profile& profile, const std::wstring& section) {
  std::vector<std::wstring> keys;
  size_t header, end;
  if (!FindSection(profile, section, &header, &end)) return keys;
  std::wstring key, value;
  // Each non-comment line adds a key; a line without '=' adds its whole trimmed text as the key.
  for (size_t i = header + 1; i < end; ++i) {
    if (IsComment(profile.lines[i])) continue;
    KeyValue(profile.lines[i], &key, &value);
    keys.push_back(key);
  }
  return keys;
}

bool FindKey(const Profile& profile, const std::wstring& section, const std::wstring& key, size_t* line,
             std::wstring* value) {
  // Finds the first key of that name in the first matching section. *value is overwritten by each
  // line tried and means something only when true is returned.
  size_t header, end;
  if (!FindSection(profile, section, &header, &end)) return false;
  std::wstring name;
  for (size_t i = header + 1; i < end; ++i) {
    if (IsComment(profile.lines[i])) continue;
    KeyValue(profile.lines[i], &name, value);
    if (SameName(name, key)) {
      *line = i;
      return true;
    }
  }
  return false;
}

// Copies NUL-separated names followed by one more NUL; a list that does not fit is cut, its
// last piece terminated, and nSize - 2 returned.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::wstring list;
  for (const std::wstring& name : names) list += name + L'\0';
  // Example: names "ab" and "c" make "ab\0c\0", five characters. With size 6 all of it fits plus
  // the closing NUL, and 5 is returned. An empty list gets two NULs when there is room, so it
  // still reads as an empty double-NUL list.
  if (list.size() + 1 <= size) {
    std::wmemcpy(buffer, list.data(), list.size());
    buffer[list.size()] = L'\0';
    if (list.empty() && size > 1) buffer[1] = L'\0';
    return static_cast<DWORD>(list.size());
  }
  // A one-character buffer holds only the terminator.
  if (size == 1) {
    buffer[0] = L'\0';
    return 0;
  }
  // Example: the same five-character list with size 4 copies "ab", then two NULs, and returns 2. A
  // cut can fall inside a name.
  std::wmemcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = L'\0';
  buffer[size - 1] = L'\0';
  return size - 2;
}

// Copies text cut to size - 1 characters and terminated; returns the characters copied.
DWORD CopyCut(const std::wstring& text, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  // Example: "hello" into size 4 copies "hel" plus its NUL and returns 3.
  size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
  std::wmemcpy(buffer, text.data(), length);
  buffer[length] = L'\0';
  return static_cast<DWORD>(length);
}

const wchar_t kHexDigits[] = L"0123456789ABCDEF";

int HexValue(wchar_t c) {
  // Both cases are accepted, though WritePrivateProfileStructW writes only the upper-case digits
  // of kHexDigits.
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Puts key=value into the section, making the file and the section when needed.
bool PutKey(LPCWSTR section, LPCWSTR key, const std::wstring& value, LPCWSTR fileName) {
  std::string path = ProfilePath(fileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // A missing file loads as an empty profile, so the first write creates it.
  Profile profile = Load(path);
  size_t line;
  std::wstring old;
  // The key is stored as the caller spelled it, with no blanks around '='. An existing entry whose
  // name differs only in case is replaced by this spelling.
  std::wstring entry = std::wstring(key) + L"=" + value;
  if (FindKey(profile, section, key, &line, &old)) {
    profile.lines[line] = entry;
  } else {
    size_t header, end;
    if (!FindSection(profile, section, &header, &end)) {
      // A new section goes at the end of the file, with no blank line before its header.
      profile.lines.push_back(L"[" + std::wstring(section) + L"]");
      profile.lines.push_back(entry);
    } else {
      // Behind the section's last entry, before the blank lines that end it.
      size_t at = end;
      while (at > header + 1 && Trim(profile.lines[at - 1]).empty()) --at;
      // Example: for "[a]", "x=1", "", "" end is 4 and the walk stops at 2, so the new entry
      // follows "x=1" and the blanks stay after it.
      profile.lines.insert(profile.lines.begin() + static_cast<long>(at), entry);
    }
  }
  return Save(path, profile);
}

bool DeleteKey(LPCWSTR section, LPCWSTR key, LPCWSTR fileName) {
  std::string path = ProfilePath(fileName);
  Profile profile = Load(path);
  size_t line;
  std::wstring old;
  // A key, section or file that is absent already counts as deleted: TRUE is returned and nothing
  // is written.
  if (!FindKey(profile, section, key, &line, &old)) return true;
  profile.lines.erase(profile.lines.begin() + static_cast<long>(line));
  return Save(path, profile);
}

bool DeleteSection(LPCWSTR section, LPCWSTR fileName) {
  std::string path = ProfilePath(fileName);
  Profile profile = Load(path);
  size_t header, end;
  if (!FindSection(profile, section, &header, &end)) return true;
  // Erases the header and all its lines up to the next header, trailing blank and comment lines
  // included.
  profile.lines.erase(profile.lines.begin() + static_cast<long>(header), profile.lines.begin() + static_cast<long>(end));
  return Save(path, profile);
}

}  // namespace

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  // With no buffer, 0 comes back before the file is read, and no last error is set.
  if (!lpReturnedString || nSize == 0) return 0;
  Profile profile = Load(ProfilePath(lpFileName));
  // The missing-file error stays set for the two listing cases below, which then return an empty
  // list.
  if (!profile.exists) SetLastError(ERROR_FILE_NOT_FOUND);
  // A null section lists all section names, and a null key lists all keys of the section, both in
  // CopyList's double-NUL form.
  if (!lpAppName) return CopyList(SectionNames(profile), lpReturnedString, nSize);
  if (!lpKeyName) return CopyList(KeyNames(profile, lpAppName), lpReturnedString, nSize);
  size_t line;
  std::wstring value;
  if (FindKey(profile, lpAppName, lpKeyName, &line, &value)) {
    // For a found value the last error is cleared, and the value is unquoted and cut to the
    // buffer.
    SetLastError(ERROR_SUCCESS);
    return CopyCut(Unquote(value), lpReturnedString, nSize);
  }
  // The default loses its trailing blanks.
  std::wstring fallback = lpDefault ? lpDefault : L"";
  while (!fallback.empty() && fallback.back() == L' ') fallback.pop_back();
  // Without the key, the default is copied and the last error is ERROR_FILE_NOT_FOUND, whether the
  // file or only the key is missing.
  if (profile.exists) SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyCut(fallback, lpReturnedString, nSize);
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  // No path of this function sets a last error.
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  Profile profile = Load(ProfilePath(lpFileName));
  size_t line;
  std::wstring value;
  if (!FindKey(profile, lpAppName, lpKeyName, &line, &value)) return static_cast<UINT>(nDefault);
  value = Unquote(value);
  // The leading decimal number; a value without one reads as 0.
  size_t i = 0;
  bool negative = false;
  // One sign is accepted. "-5" gives 5 negated, which the UINT cast turns into 0xFFFFFFFB.
  if (i < value.size() && (value[i] == L'-' || value[i] == L'+')) negative = value[i++] == L'-';
  int64_t number = 0;
  // Digits stop at the first non-digit, and the magnitude is capped at 0xFFFFFFFF. So "12abc"
  // reads 12, "0x10" reads 0, and "99999999999" reads 4294967295.
  for (; i < value.size() && std::iswdigit(value[i]); ++i) number = std::min<int64_t>(number * 10 + (value[i] - L'0'), 0xFFFFFFFFLL);
  return static_cast<UINT>(negative ? -number : number);
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  // Gives the same list as GetPrivateProfileStringW with a null section, but sets no last error
  // for a missing file.
  return CopyList(SectionNames(Load(ProfilePath(lpFileName))), lpszReturnBuffer, nSize);
}

BOOL WINAPI GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                     LPCWSTR szFile) {
  if (!lpszSection || !lpszKey || !lpStruct) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Profile profile = Load(ProfilePath(szFile));
  size_t line;
  std::wstring value;
  // A missing file and a missing key both report ERROR_FILE_NOT_FOUND.
  if (!FindKey(profile, lpszSection, lpszKey, &line, &value)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Two hexadecimal digits per byte, then the checksum: the sum of the bytes modulo 256.
  if (value.size() != 2 * (static_cast<size_t>(uSizeStruct) + 1)) {
    // Example: two bytes 0x12 and 0x34 must read "123446", the last pair being 0x12 + 0x34 = 0x46;
    // that is six characters, 2 * (2 + 1).
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  std::vector<uint8_t> bytes;
  // Decodes uSizeStruct + 1 bytes, the last being the checksum; hex digits of either case are
  // accepted.
  for (size_t i = 0; i < value.size(); i += 2) {
    int high = HexValue(value[i]), low = HexValue(value[i + 1]);
    if (high < 0 || low < 0) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  uint8_t sum = 0;
  // The sum wraps at 256, so bytes 0xFF and 0x02 give 0x01.
  for (UINT i = 0; i < uSizeStruct; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  if (sum != bytes.back()) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // The caller's buffer is written only after the length, the digits and the checksum have all
  // passed.
  std::copy(bytes.begin(), bytes.begin() + uSizeStruct, static_cast<uint8_t*>(lpStruct));
  return TRUE;
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                       LPCWSTR lpFileName) {
  if (!lpAppName || !lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null key deletes the whole section, and a null string deletes only the key.
  if (!lpKeyName) return DeleteSection(lpAppName, lpFileName);
  if (!lpString) return DeleteKey(lpAppName, lpKeyName, lpFileName);
  return PutKey(lpAppName, lpKeyName, lpString, lpFileName);
}

BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName || !lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null string removes the section. An empty list, a lone "\0", instead keeps the header with
  // no lines under it.
  if (!lpString) return DeleteSection(lpAppName, lpFileName);
  std::string path = ProfilePath(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The section's lines become the NUL-separated entries, in their order.
  std::vector<std::wstring> entries;
  // Reads NUL-terminated strings until an empty one. Each is stored as given, untrimmed and
  // unchecked for '='.
  for (LPCWSTR entry = lpString; *entry; entry += std::wcslen(entry) + 1) entries.push_back(entry);
  Profile profile = Load(path);
  size_t header, end;
  if (FindSection(profile, lpAppName, &header, &end)) {
    // The header stays in place, and everything after it up to the next header, blank lines and
    // comments included, is replaced.
    profile.lines.erase(profile.lines.begin() + static_cast<long>(header) + 1, profile.lines.begin() + static_cast<long>(end));
    profile.lines.insert(profile.lines.begin() + static_cast<long>(header) + 1, entries.begin(), entries.end());
  } else {
    // An absent section is appended at the end of the file.
    profile.lines.push_back(L"[" + std::wstring(lpAppName) + L"]");
    profile.lines.insert(profile.lines.end(), entries.begin(), entries.end());
  }
  return Save(path, profile);
}

BOOL WINAPI WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                       LPCWSTR szFile) {
  if (!lpszSection || !szFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null key deletes the section and a null struct deletes the key, in the same way as
  // WritePrivateProfileStringW.
  if (!lpszKey) return DeleteSection(lpszSection, szFile);
  if (!lpStruct) return DeleteKey(lpszSection, lpszKey, szFile);
  std::wstring value;
  uint8_t sum = 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(lpStruct);
  // Each byte becomes two upper-case hex digits, high nibble first, and is added to the 8-bit
  // checksum. With uSizeStruct 0 the value is just "00".
  for (UINT i = 0; i < uSizeStruct; ++i) {
    value += kHexDigits[bytes[i] >> 4];
    value += kHexDigits[bytes[i] & 15];
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  // The checksum pair goes last, where GetPrivateProfileStructW checks it.
  value += kHexDigits[sum >> 4];
  value += kHexDigits[sum & 15];
  return PutKey(lpszSection, lpszKey, value, szFile);
}
