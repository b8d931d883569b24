#pragma once
// A class definition, an instance of it, or the parameters of a method: a class of the
// schema with one value per property. Values live in this object only; nothing a caller puts
// reaches the machine unless it passes the object to a method call.
#include <wbemcli.h>

#include <memory>
#include <string>
#include <vector>

#include "CimSchema.h"
#include "shared/ComObject.h"

namespace winapi {

class WbemClassObject : public ComObject<IWbemClassObject> {
 public:
  enum class Kind { kClass, kInstance };
  WbemClassObject(std::shared_ptr<const CimClass> cimClass, Kind kind);

  // Our object behind an interface, or null for anybody else's.
  static WbemClassObject* From(IWbemClassObject* object);
  const CimClass& Class() const { return *class_; }
  // The value of a property of the schema (VT_NULL when unset), or null when there is none.
  const VARIANT* Value(const std::wstring& name) const;
  // Takes over value for the property; false when the class lacks it.
  bool Adopt(const std::wstring& name, VARIANT value);

  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** ppQualSet) override;
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, long lFlags, VARIANT* pVal, CIMTYPE* pType,
                                long* plFlavor) override;
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR wszName, long lFlags, VARIANT* pVal, CIMTYPE Type) override;
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR wszName) override;
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR wszQualifierName, long lFlags, VARIANT* pQualifierVal,
                                     SAFEARRAY** pNames) override;
  HRESULT STDMETHODCALLTYPE BeginEnumeration(long lEnumFlags) override;
  HRESULT STDMETHODCALLTYPE Next(long lFlags, BSTR* strName, VARIANT* pVal, CIMTYPE* pType,
                                 long* plFlavor) override;
  HRESULT STDMETHODCALLTYPE EndEnumeration() override;
  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR wszProperty, IWbemQualifierSet** ppQualSet) override;
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** ppCopy) override;
  HRESULT STDMETHODCALLTYPE GetObjectText(long lFlags, BSTR* pstrObjectText) override;
  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(long lFlags, IWbemClassObject** ppNewClass) override;
  HRESULT STDMETHODCALLTYPE SpawnInstance(long lFlags, IWbemClassObject** ppNewInstance) override;
  HRESULT STDMETHODCALLTYPE CompareTo(long lFlags, IWbemClassObject* pCompareTo) override;
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR wszName, BSTR* pstrClassName) override;
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR strAncestor) override;
  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR wszName, long lFlags, IWbemClassObject** ppInSignature,
                                      IWbemClassObject** ppOutSignature) override;
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR wszName, long lFlags, IWbemClassObject* pInSignature,
                                      IWbemClassObject* pOutSignature) override;
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR wszName) override;
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(long lEnumFlags) override;
  HRESULT STDMETHODCALLTYPE NextMethod(long lFlags, BSTR* pstrName, IWbemClassObject** ppInSignature,
                                       IWbemClassObject** ppOutSignature) override;
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override;
  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR wszMethod, IWbemQualifierSet** ppQualSet) override;
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR wszMethodName, BSTR* pstrClassName) override;

 protected:
  ~WbemClassObject() override;

 private:
  // The system properties every object has ("__CLASS", "__RELPATH", "__GENUS"); false for
  // other names.
  bool SystemProperty(const std::wstring& name, VARIANT* value) const;
  std::wstring RelativePath() const;

  std::shared_ptr<const CimClass> class_;
  Kind kind_;
  std::vector<VARIANT> values_;  // one per property of the class, in its order
};

}  // namespace winapi
