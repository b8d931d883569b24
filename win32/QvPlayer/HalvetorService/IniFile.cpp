/*
 * Implements CIniFile by passing the stored file name to the Windows private-profile functions on
 * every call. String reads fill a CString buffer, sized by bufferSize_ or per call, that holds a
 * sentinel showing whether the text reached the buffer's end. The float read builds on the string
 * read, and the number writes format text for WriteString.
 */
#include "IniFile.h"

#include <cwchar>
#include <memory>

namespace {

// The sentinel "xx" that tells whether the read reached the last characters of the buffer.
const WCHAR kSentinel = 0x7878;
const int kFloatBufferSize = 512;

}  // namespace

CIniFile::CIniFile(LPCWSTR fileName, int bufferSize) : bufferSize_(bufferSize) { SetFileName(fileName); }

CIniFile::~CIniFile() = default;

bool CIniFile::GetString(LPCWSTR section, LPCWSTR key, CString& value, LPCWSTR defaultText) {
  return GetString(section, key, value, defaultText, bufferSize_);
}

bool CIniFile::GetString(LPCWSTR section, LPCWSTR key, CString& value, LPCWSTR defaultText, int bufferSize) {
  // The sentinel sits two characters before the end, so a buffer needs two at least.
  if (bufferSize < 2) {
    value.Empty();
    return false;
  }
  LPWSTR buffer = value.GetBuffer(bufferSize);
  // With bufferSize 10, a 7-character text leaves the sentinel at index 8 (true), an 8-character
  // text puts its NUL there (false), and a longer one, cut to 9, puts a character there (true).
  buffer[bufferSize - 2] = kSentinel;
  DWORD copied = GetPrivateProfileStringW(section, key, defaultText ? defaultText : L"", buffer,
                                          static_cast<DWORD>(bufferSize), fileName_);
  if (copied == 0) {
    // Nothing was copied, so the length is set to zero rather than taken from the buffer.
    value.ReleaseBuffer(0);
    return false;
  }
  bool result = buffer[bufferSize - 2] != L'\0';
  // Takes the length from the NUL the read wrote.
  value.ReleaseBuffer();
  return result;
}

UINT CIniFile::GetInt(LPCWSTR section, LPCWSTR key, int defaultValue) {
  return GetPrivateProfileIntW(section, key, defaultValue, fileName_);
}

float CIniFile::GetFloat(LPCWSTR section, LPCWSTR key, float defaultValue) {
  CString defaultText;
  defaultText.Format(L"%f", defaultValue);
  CString text;
  // The default text is never empty, so this fails only on an empty stored value.
  if (!GetString(section, key, text, defaultText, kFloatBufferSize)) return defaultValue;
  // Parses the leading number; text without one gives 0.
  return static_cast<float>(std::wcstod(text, nullptr));
}

BOOL CIniFile::GetStruct(LPCWSTR section, LPCWSTR key, LPVOID buffer, UINT size) {
  if (!buffer || size == 0) return FALSE;
  return GetPrivateProfileStructW(section, key, buffer, size, fileName_);
}

void CIniFile::GetSectionNames(CStringArray& names) {
  if (bufferSize_ <= 0) return;
  // Zero-filled so that a read of nothing ends the loop at once.
  std::unique_ptr<WCHAR[]> buffer(new WCHAR[static_cast<size_t>(bufferSize_)]());
  DWORD length = GetPrivateProfileSectionNamesW(buffer.get(), static_cast<DWORD>(bufferSize_), fileName_);
  for (DWORD at = 0; at < length && buffer[at];) {
    CString name(&buffer[at]);
    names.Add(name);
    // Steps past the name and its NUL: "A\0Bc\0\0" (length 5) yields "A" at 0, "Bc" at 2, and
    // stops at 5.
    at += static_cast<DWORD>(name.GetLength()) + 1;
  }
}

BOOL CIniFile::WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  return WritePrivateProfileStringW(section, key, value, fileName_);
}

// A null value removes the key.
BOOL CIniFile::DeleteKey(LPCWSTR section, LPCWSTR key) { return WriteString(section, key, nullptr); }

BOOL CIniFile::WriteInt(LPCWSTR section, LPCWSTR key, int value) {
  CString text;
  text.Format(L"%d", value);
  return WriteString(section, key, text);
}

BOOL CIniFile::WriteFloat(LPCWSTR section, LPCWSTR key, float value) {
  CString text;
  text.Format(L"%f", value);
  return WriteString(section, key, text);
}

BOOL CIniFile::WriteSection(LPCWSTR section, LPCWSTR text) {
  return WritePrivateProfileSectionW(section, text, fileName_);
}

BOOL CIniFile::WriteStruct(LPCWSTR section, LPCWSTR key, LPVOID buffer, UINT size) {
  return WritePrivateProfileStructW(section, key, buffer, size, fileName_);
}

void CIniFile::SetFileName(LPCWSTR fileName) { fileName_ = fileName; }

CString CIniFile::GetFileName() const { return fileName_; }

BOOL CIniFile::GetFileStatus(CFileStatus& status) const { return CFile::GetStatus(fileName_, status); }
