/*
 * Implements CString over a std::wstring text_. Format first rewrites the framework's format
 * conventions for the C library's wide printf, then retries into growing buffers. Search and slice
 * methods clamp negative positions and counts, report absence as -1 rather than npos, and read
 * null C strings as empty text. GetBuffer and ReleaseBuffer bracket direct writes into the
 * storage: the first sizes it, the second trims it to the written length.
 */
#include <afx.h>

#include <cwchar>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// The format with "%s" and "%c" meaning wide text and "%S" narrow text, as the framework
// reads a wide format, rewritten for the C library's wide printf.
std::wstring LibraryFormat(LPCWSTR format) {
  std::wstring out;
  for (const wchar_t* p = format; *p; ++p) {
    out += *p;
    if (*p != L'%') continue;
    if (p[1] == L'%') {
      out += *++p;
      continue;
    }
    bool sized = false;
    // Flags, width, precision and length letters are copied up to the conversion letter. An h or l
    // among them means the caller chose the width of %s or %c, so nothing is added: "%-5s" becomes
    // "%-5ls", "%S" becomes "%s", and "%hs" stays as it is.
    while (p[1] && !std::wcschr(L"diouxXeEfFgGaAcCsSpn", p[1])) {
      sized = sized || p[1] == L'l' || p[1] == L'h';
      out += *++p;
    }
    // A format that ends inside a specification keeps what was copied and stops.
    if (!p[1]) break;
    wchar_t conversion = *++p;
    if ((conversion == L's' || conversion == L'c') && !sized) out += L'l';
    if (conversion == L'S') conversion = L's';
    if (conversion == L'C') conversion = L'c';
    out += conversion;
  }
  return out;
}

}  // namespace

CString& CString::operator=(LPCWSTR text) {
  text_ = text ? text : L"";
  return *this;
}

LPWSTR CString::GetBuffer(int minLength) {
  try {
    // Negative or smaller requests keep the current length, so GetBuffer never shrinks the text.
    size_t size = static_cast<size_t>(minLength < GetLength() ? GetLength() : minLength);
    text_.resize(size, L'\0');
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  } catch (const std::length_error&) {
    AfxThrowMemoryException();
  }
  return &text_[0];
}

void CString::ReleaseBuffer(int newLength) {
  // A negative newLength measures up to the first null the caller wrote; a length past the current
  // size changes nothing.
  size_t length = newLength < 0 ? std::wcslen(text_.c_str()) : static_cast<size_t>(newLength);
  if (length < text_.size()) text_.resize(length);
}

void CString::Format(LPCWSTR format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatV(format, arguments);
  va_end(arguments);
}

void CString::FormatV(LPCWSTR format, va_list arguments) {
  std::wstring library = LibraryFormat(format);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    va_list copy;
    // Each attempt consumes a copy, because a va_list cannot be read again once vswprintf has used
    // it.
    va_copy(copy, arguments);
    int written = std::vswprintf(buffer.data(), buffer.size(), library.c_str(), copy);
    va_end(copy);
    // vswprintf reports a buffer that is too small with a negative result, not the size it needs,
    // so growth is blind. Sizes go 256, 1024 and on by fours up to 2^26 characters; if that
    // attempt also fails, the text is emptied.
    if (written >= 0 && static_cast<size_t>(written) < buffer.size()) {
      text_.assign(buffer.data(), static_cast<size_t>(written));
      return;
    }
    if (buffer.size() > (1u << 24)) {  // an argument the library cannot format
      text_.clear();
      return;
    }
    buffer.resize(buffer.size() * 4);
  }
}

CString& CString::operator+=(const CString& other) {
  text_ += other.text_;
  return *this;
}

CString& CString::operator+=(LPCWSTR other) {
  if (other) text_ += other;
  return *this;
}

CString& CString::operator+=(WCHAR character) {
  text_ += character;
  return *this;
}

int CString::Compare(LPCWSTR other) const { return text_.compare(other ? other : L""); }

int CString::Find(LPCWSTR sub, int start) const {
  size_t found = text_.find(sub ? sub : L"", static_cast<size_t>(start < 0 ? 0 : start));
  return found == std::wstring::npos ? -1 : static_cast<int>(found);
}

int CString::Find(WCHAR character, int start) const {
  size_t found = text_.find(character, static_cast<size_t>(start < 0 ? 0 : start));
  return found == std::wstring::npos ? -1 : static_cast<int>(found);
}

int CString::ReverseFind(WCHAR character) const {
  size_t found = text_.rfind(character);
  return found == std::wstring::npos ? -1 : static_cast<int>(found);
}

int CString::Replace(LPCWSTR old, LPCWSTR replacement) {
  std::wstring from = old ? old : L"", to = replacement ? replacement : L"";
  if (from.empty()) return 0;
  int count = 0;
  // The search resumes after the inserted text, so a replacement containing the old text is not
  // rescanned: "aa" with "a" replaced by "aa" gives "aaaa" and a count of 2.
  for (size_t at = text_.find(from); at != std::wstring::npos; at = text_.find(from, at + to.size())) {
    text_.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

CString CString::Left(int count) const {
  return CString(text_.substr(0, static_cast<size_t>(count < 0 ? 0 : count)));
}

// A first past the end gives a count of zero or less and so the empty string. A negative first
// gives a count longer than the text, which substr clamps.
CString CString::Mid(int first) const { return Mid(first, GetLength() - first); }

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (first >= GetLength() || count <= 0) return CString();
  return CString(text_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  if (count <= 0) return CString();
  // A count of at least the length returns the whole text unchanged.
  if (count >= GetLength()) return *this;
  return CString(text_.substr(text_.size() - static_cast<size_t>(count)));
}
