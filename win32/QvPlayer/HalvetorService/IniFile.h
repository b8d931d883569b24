#pragma once
// An INI file read and written through the Windows private-profile functions. It keeps no
// handle or cache: every operation goes to the file by its name.
#include <windows.h>

#include <afx.h>
#include <afxcoll.h>

class CIniFile : public CObject {
 public:
  // bufferSize: the characters the four-argument GetString and GetSectionNames read with.
  CIniFile(LPCWSTR fileName, int bufferSize);
  ~CIniFile() override;

  // Reads the value, or the default, into value. False when nothing was read (a missing key
  // with an empty default, or an empty value), and also when the text is exactly two
  // characters shorter than the buffer; a longer text is cut to bufferSize - 1 characters.
  bool GetString(LPCWSTR section, LPCWSTR key, CString& value, LPCWSTR defaultText);
  bool GetString(LPCWSTR section, LPCWSTR key, CString& value, LPCWSTR defaultText, int bufferSize);
  UINT GetInt(LPCWSTR section, LPCWSTR key, int defaultValue);
  float GetFloat(LPCWSTR section, LPCWSTR key, float defaultValue);
  BOOL GetStruct(LPCWSTR section, LPCWSTR key, LPVOID buffer, UINT size);
  void GetSectionNames(CStringArray& names);

  BOOL WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value);
  BOOL DeleteKey(LPCWSTR section, LPCWSTR key);
  BOOL WriteInt(LPCWSTR section, LPCWSTR key, int value);
  BOOL WriteFloat(LPCWSTR section, LPCWSTR key, float value);
  // text: NUL-separated "key=value" entries, ending with an empty one.
  BOOL WriteSection(LPCWSTR section, LPCWSTR text);
  BOOL WriteStruct(LPCWSTR section, LPCWSTR key, LPVOID buffer, UINT size);

  void SetFileName(LPCWSTR fileName);
  CString GetFileName() const;
  // True when the file exists, with its status filled in.
  BOOL GetFileStatus(CFileStatus& status) const;

 private:
  CString fileName_;
  int bufferSize_;
};
