#pragma once
// What the WMI objects share: BSTR and VARIANT conversions, and
// the parsing of object paths and queries.
#include <wbemcli.h>

#include <string>
#include <vector>

#include "shared/WmiFailures.h"

namespace winapi {

std::wstring FromBstr(const OLECHAR* text);
// The VARIANT of a text, of none, of a list of texts (VT_NULL for none), of a number or a flag.
VARIANT TextVariant(const std::wstring& text);
VARIANT NullVariant();
VARIANT TextListVariant(const std::vector<std::wstring>& items);
VARIANT NumberVariant(int32_t value);
VARIANT FlagVariant(bool value);
// The texts of a VT_ARRAY|VT_BSTR value; false for any other type (VT_NULL is no list).
bool TextListOf(const VARIANT& value, std::vector<std::wstring>* items);

// "Class" or "Class.Key=value", optionally behind the namespace ("\\.\root\cimv2:").
struct ObjectPath {
  std::wstring className;
  std::wstring keyName;   // empty for a path to the class itself
  std::wstring keyValue;  // the value without its quotation marks
};
// WBEM_S_NO_ERROR, WBEM_E_INVALID_OBJECT_PATH, or WBEM_E_INVALID_NAMESPACE.
HRESULT ParseObjectPath(const std::wstring& text, ObjectPath* path);

// Whether the name is ROOT\CIMV2, optionally behind "\\.\" or "\\localhost\".
bool IsCimv2Namespace(const std::wstring& name);

// The class of "SELECT * FROM <class>"; false for any other query.
bool ParseSelectAll(const std::wstring& query, std::wstring* className);

}  // namespace winapi
