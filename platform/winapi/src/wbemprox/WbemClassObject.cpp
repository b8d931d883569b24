/*
 * Holds a schema class plus one VARIANT per property and serves IWbemClassObject over them. Get
 * and Put read and write those values, and Get adds __CLASS, __RELPATH and __GENUS, computed from
 * the class and kind. GetMethod, SpawnInstance and Clone create further objects that share the
 * same schema class. The object owns its values and clears them on destruction; Adopt and Value
 * let the provider move values in and read them without copying. Calls that enumerate, edit or
 * qualify the schema return E_NOTIMPL.
 */
#include "shared/StoreFailures.h"
#include "WbemClassObject.h"

#include "WbemCalls.h"
#include "shared/NotImplemented.h"

namespace winapi {
namespace {

// The VARIANT types that a value of the CIM type may be put as; the value is kept as put.
bool Fits(CIMTYPE type, VARTYPE vt) {
  switch (type) {
    case CIM_STRING:
      return vt == VT_BSTR;
    case CIM_STRING | CIM_FLAG_ARRAY:
      return vt == (VT_ARRAY | VT_BSTR);
    case CIM_BOOLEAN:
      return vt == VT_BOOL;
    case CIM_UINT32:
    case CIM_SINT32:
      // Integer properties accept any of these VARIANT integer types and keep the type as put. A
      // reader of Value may therefore see VT_UI1 or VT_I2 rather than VT_I4.
      return vt == VT_I4 || vt == VT_UI4 || vt == VT_I2 || vt == VT_UI2 || vt == VT_UI1 || vt == VT_INT;
    default:
      return false;
  }
}

}  // namespace

// Every property starts as VT_NULL, which is what Value reports for a property never set.
WbemClassObject::WbemClassObject(std::shared_ptr<const CimClass> cimClass, Kind kind)
    : ComObject(IID_IWbemClassObject),
      class_(std::move(cimClass)),
      kind_(kind),
      values_(class_->properties.size(), NullVariant()) {}

WbemClassObject::~WbemClassObject() {
  // Values own their BSTRs and arrays, so each one is cleared once here.
  for (VARIANT& value : values_) VariantClear(&value);
}

// dynamic_cast returns null for an IWbemClassObject implemented elsewhere; ExecMethod uses this to
// reject foreign input parameters.
WbemClassObject* WbemClassObject::From(IWbemClassObject* object) { return dynamic_cast<WbemClassObject*>(object); }

const VARIANT* WbemClassObject::Value(const std::wstring& name) const {
  int at = class_->FindProperty(name);
  return at < 0 ? nullptr : &values_[at];
}

bool WbemClassObject::Adopt(const std::wstring& name, VARIANT value) {
  int at = class_->FindProperty(name);
  if (at < 0) {
    // The value is cleared even when refused, so the caller gives it up in every case.
    VariantClear(&value);
    return false;
  }
  // The old value is freed before the bitwise take-over; no copy is made.
  VariantClear(&values_[at]);
  values_[at] = value;
  return true;
}

std::wstring WbemClassObject::RelativePath() const {
  // A class, or an instance of a class without a key, is named by the class name alone.
  if (kind_ == Kind::kClass || class_->key.empty()) return class_->name;
  const VARIANT* key = Value(class_->key);
  std::wstring value;
  if (key && key->vt == VT_BSTR) value = L"\"" + FromBstr(key->bstrVal) + L"\"";
  // A BSTR key is quoted, as in Win32_NetworkAdapter.DeviceID="7". A VT_I4 key prints as unsigned,
  // so -1 becomes 4294967295.
  if (key && key->vt == VT_I4) value = std::to_wstring(static_cast<uint32_t>(key->lVal));
  return class_->name + L"." + class_->key + L"=" + value;
}

bool WbemClassObject::SystemProperty(const std::wstring& name, VARIANT* value) const {
  if (SameCimName(name, L"__CLASS")) {
    *value = TextVariant(class_->name);
  } else if (SameCimName(name, L"__RELPATH")) {
    *value = TextVariant(RelativePath());
  } else if (SameCimName(name, L"__GENUS")) {
    *value = NumberVariant(kind_ == Kind::kClass ? 1 : 2);
  } else {
    return false;
  }
  return true;
}

HRESULT WbemClassObject::Get(LPCWSTR wszName, long lFlags, VARIANT* pVal, CIMTYPE* pType, long* plFlavor) {
  if (!wszName || lFlags != 0) return WBEM_E_INVALID_PARAMETER;
  VARIANT system;
  if (SystemProperty(wszName, &system)) {
    // __GENUS is the only system property here that is not text, hence CIM_SINT32 for it.
    if (pType) *pType = system.vt == VT_BSTR ? CIM_STRING : CIM_SINT32;
    if (plFlavor) *plFlavor = WBEM_FLAVOR_ORIGIN_SYSTEM;
    // The fresh VARIANT goes to the caller, who then owns it; without pVal it is freed here.
    if (pVal) {
      *pVal = system;
    } else {
      VariantClear(&system);
    }
    return WBEM_S_NO_ERROR;
  }
  int at = class_->FindProperty(wszName);
  if (at < 0) return WBEM_E_NOT_FOUND;
  if (pVal) {
    // VariantCopy clears its destination first, so pVal is made empty before the copy in case it
    // holds garbage.
    VariantInit(pVal);
    HRESULT hr = VariantCopy(pVal, &values_[at]);
    if (FAILED(hr)) return WBEM_E_OUT_OF_MEMORY;
  }
  // The reported type is the schema's, even when the stored VARIANT is a narrower integer type.
  if (pType) *pType = class_->properties[at].type;
  if (plFlavor) *plFlavor = WBEM_FLAVOR_ORIGIN_LOCAL;
  return WBEM_S_NO_ERROR;
}

HRESULT WbemClassObject::Put(LPCWSTR wszName, long lFlags, VARIANT* pVal, CIMTYPE Type) {
  if (!wszName || lFlags != 0) return WBEM_E_INVALID_PARAMETER;
  // Names starting with two underscores are system properties and cannot be written. Reading index
  // 1 stays in bounds because index 0 is not the terminator.
  if (wszName[0] == L'_' && wszName[1] == L'_') return WBEM_E_READ_ONLY;
  int at = class_->FindProperty(wszName);
  if (at < 0) return WBEM_E_NOT_FOUND;
  const CimProperty& property = class_->properties[at];
  // A Type of 0 takes the schema type; any other Type must match it exactly.
  if (Type != 0 && Type != property.type) return WBEM_E_TYPE_MISMATCH;
  VARIANT value = NullVariant();
  // A null pVal, VT_NULL or VT_EMPTY clears the property to VT_NULL.
  if (pVal && pVal->vt != VT_NULL && pVal->vt != VT_EMPTY) {
    if (!Fits(property.type, pVal->vt)) return WBEM_E_TYPE_MISMATCH;
    // The copy is made before the old value is cleared, so a refused or failed Put leaves the
    // property as it was.
    if (FAILED(VariantCopy(&value, pVal))) return WBEM_E_OUT_OF_MEMORY;
  }
  VariantClear(&values_[at]);
  values_[at] = value;
  return WBEM_S_NO_ERROR;
}

HRESULT WbemClassObject::GetMethod(LPCWSTR wszName, long lFlags, IWbemClassObject** ppInSignature,
                                   IWbemClassObject** ppOutSignature) try {
  // Out pointers are nulled first, so every failure below, including a thrown one, leaves them
  // null.
  if (ppInSignature) *ppInSignature = nullptr;
  if (ppOutSignature) *ppOutSignature = nullptr;
  if (!wszName || lFlags != 0) return WBEM_E_INVALID_PARAMETER;
  // Method definitions belong to classes, not to their instances.
  if (kind_ != Kind::kClass) return WBEM_E_ILLEGAL_OPERATION;
  if (HRESULT hr = InjectedWmiFailure("IWbemClassObject::GetMethod")) return hr;
  const CimMethod* method = class_->FindMethod(wszName);
  if (!method) return WBEM_E_NOT_FOUND;
  // A method without input parameters has no input signature.
  if (ppInSignature && !method->in.empty())
    *ppInSignature = new WbemClassObject(ParametersClass(method->in), Kind::kClass);
  // Both signatures are class objects, so a caller spawns instances from them to fill in
  // parameters. The output signature is made whenever it is requested.
  if (ppOutSignature) *ppOutSignature = new WbemClassObject(ParametersClass(method->out), Kind::kClass);
  return WBEM_S_NO_ERROR;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT WbemClassObject::SpawnInstance(long lFlags, IWbemClassObject** ppNewInstance) {
  if (!ppNewInstance || lFlags != 0) return WBEM_E_INVALID_PARAMETER;
  *ppNewInstance = new WbemClassObject(class_, Kind::kInstance);
  return WBEM_S_NO_ERROR;
}

HRESULT WbemClassObject::Clone(IWbemClassObject** ppCopy) {
  if (!ppCopy) return WBEM_E_INVALID_PARAMETER;
  auto* copy = new WbemClassObject(class_, kind_);
  for (size_t i = 0; i < values_.size(); ++i) {
    // The copy's values start as VT_NULL, so VariantCopy's clearing of the destination has nothing
    // to free.
    if (FAILED(VariantCopy(&copy->values_[i], &values_[i]))) {
      // On failure the partial copy is released and the caller receives null.
      copy->Release();
      *ppCopy = nullptr;
      return WBEM_E_OUT_OF_MEMORY;
    }
  }
  *ppCopy = copy;
  return WBEM_S_NO_ERROR;
}

HRESULT WbemClassObject::InheritsFrom(LPCWSTR strAncestor) {
  if (!strAncestor) return WBEM_E_INVALID_PARAMETER;
  // No class here derives from another, so any ancestor name gives WBEM_S_FALSE.
  return WBEM_S_FALSE;
}

// Not modelled: E_NOTIMPL.
HRESULT WbemClassObject::GetQualifierSet(IWbemQualifierSet** ppQualSet) {
  // Stubs that have out pointers null them before failing, so a caller checking only the pointer
  // sees nothing to release.
  if (ppQualSet) *ppQualSet = nullptr;
  return winapi::NotImplemented("IWbemClassObject::GetQualifierSet");
}
HRESULT WbemClassObject::Delete(LPCWSTR) { return winapi::NotImplemented("IWbemClassObject::Delete"); }
HRESULT WbemClassObject::GetNames(LPCWSTR, long, VARIANT*, SAFEARRAY** pNames) {
  if (pNames) *pNames = nullptr;
  return winapi::NotImplemented("IWbemClassObject::GetNames");
}
HRESULT WbemClassObject::BeginEnumeration(long) { return winapi::NotImplemented("IWbemClassObject::BeginEnumeration"); }
HRESULT WbemClassObject::Next(long, BSTR*, VARIANT*, CIMTYPE*, long*) {
  return winapi::NotImplemented("IWbemClassObject::Next");
}
HRESULT WbemClassObject::EndEnumeration() { return winapi::NotImplemented("IWbemClassObject::EndEnumeration"); }
HRESULT WbemClassObject::GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet** ppQualSet) {
  if (ppQualSet) *ppQualSet = nullptr;
  return winapi::NotImplemented("IWbemClassObject::GetPropertyQualifierSet");
}
HRESULT WbemClassObject::GetObjectText(long, BSTR* pstrObjectText) {
  if (pstrObjectText) *pstrObjectText = nullptr;
  return winapi::NotImplemented("IWbemClassObject::GetObjectText");
}
HRESULT WbemClassObject::SpawnDerivedClass(long, IWbemClassObject** ppNewClass) {
  if (ppNewClass) *ppNewClass = nullptr;
  return winapi::NotImplemented("IWbemClassObject::SpawnDerivedClass");
}
HRESULT WbemClassObject::CompareTo(long, IWbemClassObject*) {
  return winapi::NotImplemented("IWbemClassObject::CompareTo");
}
HRESULT WbemClassObject::GetPropertyOrigin(LPCWSTR, BSTR* pstrClassName) {
  if (pstrClassName) *pstrClassName = nullptr;
  return winapi::NotImplemented("IWbemClassObject::GetPropertyOrigin");
}
// Methods come fixed from the schema, so defining or removing one is not supported.
HRESULT WbemClassObject::PutMethod(LPCWSTR, long, IWbemClassObject*, IWbemClassObject*) {
  return winapi::NotImplemented("IWbemClassObject::PutMethod");
}
HRESULT WbemClassObject::DeleteMethod(LPCWSTR) { return winapi::NotImplemented("IWbemClassObject::DeleteMethod"); }
HRESULT WbemClassObject::BeginMethodEnumeration(long) {
  return winapi::NotImplemented("IWbemClassObject::BeginMethodEnumeration");
}
HRESULT WbemClassObject::NextMethod(long, BSTR*, IWbemClassObject**, IWbemClassObject**) {
  return winapi::NotImplemented("IWbemClassObject::NextMethod");
}
HRESULT WbemClassObject::EndMethodEnumeration() {
  return winapi::NotImplemented("IWbemClassObject::EndMethodEnumeration");
}
HRESULT WbemClassObject::GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet** ppQualSet) {
  if (ppQualSet) *ppQualSet = nullptr;
  return winapi::NotImplemented("IWbemClassObject::GetMethodQualifierSet");
}
HRESULT WbemClassObject::GetMethodOrigin(LPCWSTR, BSTR* pstrClassName) {
  if (pstrClassName) *pstrClassName = nullptr;
  return winapi::NotImplemented("IWbemClassObject::GetMethodOrigin");
}

}  // namespace winapi
