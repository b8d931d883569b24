/*
 * Converts between std::wstring and the BSTR and VARIANT forms that WMI calls pass. It also parses
 * the two kinds of text that callers use to name objects. Object paths are split into class, key
 * name and key value, after an optional ROOT\CIMV2 namespace. Queries are accepted only in the
 * form SELECT * FROM <class>. Each VARIANT built here owns what it holds, so whoever receives it
 * must clear it.
 */
#include "WbemCalls.h"

#include <cwctype>
#include <sstream>

#include "CimSchema.h"

namespace winapi {
namespace {

bool IsNameCharacter(wchar_t c) { return std::iswalnum(c) || c == L'_'; }

// Used by IsCimv2Namespace so that its comparison ignores case.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Reads a quoted or bare key value from text at *at; false when it is malformed.
bool ReadKeyValue(const std::wstring& text, size_t* at, std::wstring* value) {
  size_t i = *at;
  if (i >= text.size()) return false;
  // A leading ' or " starts a quoted value that runs to the matching quote. Anything else is read
  // as a bare number of digits and minus signs, e.g. DeviceID=12 gives 12.
  wchar_t quote = text[i];
  if (quote == L'\'' || quote == L'"') {
    for (++i; i < text.size() && text[i] != quote; ++i) {
      // Inside double quotes a backslash escapes the next character.
      if (quote == L'"' && text[i] == L'\\' && i + 1 < text.size()) ++i;
      value->push_back(text[i]);
    }
    // With no closing quote before the end the value is malformed. On success *at points just past
    // the quote, so ParseObjectPath can check that nothing follows.
    if (i >= text.size()) return false;
    *at = i + 1;
    return true;
  }
  for (; i < text.size() && (std::iswdigit(text[i]) || text[i] == L'-'); ++i) value->push_back(text[i]);
  *at = i;
  // A bare value needs at least one character, so Key= or Key=abc fails here.
  return !value->empty();
}

}  // namespace

std::wstring FromBstr(const OLECHAR* text) { return text ? std::wstring(text) : std::wstring(); }

VARIANT TextVariant(const std::wstring& text) {
  VARIANT value;
  VariantInit(&value);
  value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  value.vt = value.bstrVal ? VT_BSTR : VT_NULL;
  return value;
}

VARIANT NullVariant() {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_NULL;
  return value;
}

VARIANT TextListVariant(const std::vector<std::wstring>& items) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_NULL;
  if (items.empty()) return value;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
  if (!array) return value;
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    BSTR text = SysAllocStringLen(items[i].data(), static_cast<UINT>(items[i].size()));
    // SafeArrayPutElement stores its own copy of a BSTR, so the temporary is freed right after.
    SafeArrayPutElement(array, &i, text);
    SysFreeString(text);
  }
  value.vt = VT_ARRAY | VT_BSTR;
  value.parray = array;
  return value;
}

VARIANT NumberVariant(int32_t number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = number;
  return value;
}

VARIANT FlagVariant(bool flag) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BOOL;
  value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return value;
}

bool TextListOf(const VARIANT& value, std::vector<std::wstring>* items) {
  items->clear();
  // Only a one-dimensional BSTR array counts. items is cleared first, and after a failed element
  // it keeps the texts read before it.
  if (value.vt != (VT_ARRAY | VT_BSTR) || !value.parray || SafeArrayGetDim(value.parray) != 1) return false;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(value.parray, 1, &lower);
  SafeArrayGetUBound(value.parray, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    BSTR text = nullptr;
    if (FAILED(SafeArrayGetElement(value.parray, &i, &text))) return false;
    // A null element becomes an empty text. The length comes from SysStringLen, so embedded nulls
    // survive.
    items->push_back(text ? std::wstring(text, SysStringLen(text)) : std::wstring());
    SysFreeString(text);
  }
  return true;
}

bool IsCimv2Namespace(const std::wstring& name) {
  std::wstring text = Lower(name);
  // Example: //./ROOT/CIMV2 becomes \\.\root\cimv2, then loses its server prefix to give
  // root\cimv2, which matches. A bare root\cimv2 matches too.
  for (wchar_t& c : text)
    if (c == L'/') c = L'\\';
  for (const wchar_t* server : {L"\\\\.\\", L"\\\\localhost\\"}) {
    std::wstring prefix = server;
    if (text.compare(0, prefix.size(), prefix) == 0) {
      text = text.substr(prefix.size());
      break;
    }
  }
  return text == L"root\\cimv2";
}

HRESULT ParseObjectPath(const std::wstring& text, ObjectPath* path) {
  *path = ObjectPath();
  // The first colon ends the namespace part; without a colon the path is taken as relative to
  // ROOT\CIMV2.
  size_t colon = text.find(L':');
  size_t start = 0;
  if (colon != std::wstring::npos) {
    if (!IsCimv2Namespace(text.substr(0, colon))) return WBEM_E_INVALID_NAMESPACE;
    start = colon + 1;
  }
  size_t i = start;
  while (i < text.size() && IsNameCharacter(text[i])) ++i;
  if (i == start) return WBEM_E_INVALID_OBJECT_PATH;
  path->className = text.substr(start, i - start);
  // A bare class name such as Win32_NetworkAdapter is a path to the class and leaves keyName
  // empty.
  if (i == text.size()) return WBEM_S_NO_ERROR;
  if (text[i] != L'.') return WBEM_E_INVALID_OBJECT_PATH;
  size_t keyStart = ++i;
  while (i < text.size() && IsNameCharacter(text[i])) ++i;
  if (i == keyStart || i >= text.size() || text[i] != L'=') return WBEM_E_INVALID_OBJECT_PATH;
  path->keyName = text.substr(keyStart, i - keyStart);
  ++i;
  // Example: Win32_NetworkAdapter.DeviceID="7" gives keyName DeviceID and keyValue 7. Any text
  // after the value makes the path invalid.
  if (!ReadKeyValue(text, &i, &path->keyValue) || i != text.size()) return WBEM_E_INVALID_OBJECT_PATH;
  return WBEM_S_NO_ERROR;
}

bool ParseSelectAll(const std::wstring& query, std::wstring* className) {
  std::wistringstream words(query);
  std::wstring select, star, from, name, more;
  // The query must be exactly four whitespace-separated words, so a fifth word fails, and so does
  // *FROM written together.
  if (!(words >> select >> star >> from >> name) || (words >> more)) return false;
  if (!SameCimName(select, L"SELECT") || star != L"*" || !SameCimName(from, L"FROM")) return false;
  for (wchar_t c : name)
    if (!IsNameCharacter(c)) return false;
  *className = name;
  return true;
}

}  // namespace winapi
