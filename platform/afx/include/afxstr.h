#pragma once
// The framework's string: wide text in this Unicode program, with a buffer that callers
// may write into (GetBuffer, ReleaseBuffer).
#include <windows.h>

#include <cstdarg>
#include <string>

class CString {
 public:
  CString() = default;
  CString(LPCWSTR text) : text_(text ? text : L"") {}
  CString(LPCWSTR text, int length) : text_(text ? std::wstring(text, static_cast<size_t>(length)) : L"") {}
  CString(const std::wstring& text) : text_(text) {}
  CString(const CString&) = default;
  CString& operator=(const CString&) = default;
  CString& operator=(LPCWSTR text);

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  operator LPCWSTR() const { return text_.c_str(); }
  LPCWSTR GetString() const { return text_.c_str(); }
  WCHAR GetAt(int index) const { return text_[static_cast<size_t>(index)]; }
  WCHAR operator[](int index) const { return GetAt(index); }

  // A writable buffer of at least minLength characters plus a terminator; the text stays
  // at its start. Throws CMemoryException* when the memory cannot be had.
  LPWSTR GetBuffer(int minLength);
  LPWSTR GetBuffer() { return GetBuffer(GetLength()); }
  // Ends the writing: the text is the buffer up to its first NUL, or newLength characters.
  void ReleaseBuffer(int newLength = -1);

  // printf-style formatting of wide text: "%s" takes wide text, as in the framework.
  void Format(LPCWSTR format, ...);
  void FormatV(LPCWSTR format, va_list arguments);

  CString& operator+=(const CString& other);
  CString& operator+=(LPCWSTR other);
  CString& operator+=(WCHAR character);
  friend CString operator+(const CString& a, const CString& b) { return CString(a.text_ + b.text_); }
  friend CString operator+(const CString& a, LPCWSTR b) { return CString(a.text_ + (b ? b : L"")); }
  friend CString operator+(LPCWSTR a, const CString& b) { return CString((a ? a : L"") + b.text_); }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, LPCWSTR b) { return a.text_ == (b ? b : L""); }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, LPCWSTR b) { return !(a == b); }
  int Compare(LPCWSTR other) const;

  int Find(LPCWSTR sub, int start = 0) const;
  int Find(WCHAR character, int start = 0) const;
  int ReverseFind(WCHAR character) const;
  // Replaces every occurrence; returns how many there were.
  int Replace(LPCWSTR old, LPCWSTR replacement);
  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;

 private:
  std::wstring text_;
};
