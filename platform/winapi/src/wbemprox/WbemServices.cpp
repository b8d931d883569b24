/*
 * Serves the IWbemServices calls a client makes against ROOT\CIMV2. GetObject, CreateInstanceEnum
 * and ExecQuery find the class with FindCimClass and read instances through the adapter provider.
 * ExecMethod runs a schema method on one keyed instance through RunMethod and returns its
 * ReturnValue in an output-parameter object. IClientSecurity is served by an embedded
 * ProxySecurity, which forwards reference counting to its owner and keeps the authentication
 * blanket under the owner's lock.
 */
#include "shared/StoreFailures.h"
#include "WbemServices.h"

#include "CimSchema.h"
#include "EnumWbemClassObject.h"
#include "NetworkAdapterProvider.h"
#include "WbemCalls.h"
#include "WbemClassObject.h"
#include "shared/NotImplemented.h"

namespace winapi {
namespace {

bool KnownAuthnService(DWORD service) {
  // These are the authentication services SetBlanket accepts; any other value gives E_INVALIDARG.
  switch (service) {
    case RPC_C_AUTHN_NONE:
    case RPC_C_AUTHN_GSS_NEGOTIATE:
    case RPC_C_AUTHN_WINNT:
    case RPC_C_AUTHN_GSS_KERBEROS:
    case RPC_C_AUTHN_DEFAULT:
      return true;
    default:
      return false;
  }
}

// The instances of a class as an enumerator; WBEM_E_INVALID_CLASS for a class not there.
HRESULT EnumerateClass(const std::wstring& className, long flags, IEnumWbemClassObject** ppEnum) {
  std::shared_ptr<const CimClass> cimClass = FindCimClass(className);
  if (!cimClass) return WBEM_E_INVALID_CLASS;
  std::vector<IWbemClassObject*> instances;
  // Each call reads the adapters afresh, so two enumerators made at different times may hold
  // different instances.
  HRESULT hr = EnumerateInstances(cimClass, &instances);
  if (FAILED(hr)) return hr;
  *ppEnum = new EnumWbemClassObject(std::move(instances), (flags & WBEM_FLAG_FORWARD_ONLY) != 0);
  return WBEM_S_NO_ERROR;
}

}  // namespace

// security_ keeps a back pointer to this object for its reference counting and its blanket.
WbemServices::WbemServices() : ComObject(IID_IWbemServices), security_(this) {}

HRESULT WbemServices::QueryInterface(REFIID riid, void** object) {
  // The AddRef counts on the owner, and the embedded object forwards its Release to the owner too.
  if (object && IsEqualIID(riid, IID_IClientSecurity)) {
    *object = static_cast<IClientSecurity*>(&security_);
    AddRef();
    return S_OK;
  }
  return ComObject::QueryInterface(riid, object);
}

HRESULT WbemServices::GetObject(const BSTR strObjectPath, long lFlags, IWbemContext* pCtx,
                                IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) try {
  (void)lFlags;
  (void)pCtx;
  if (ppCallResult) *ppCallResult = nullptr;
  if (!ppObject) return WBEM_E_INVALID_PARAMETER;
  *ppObject = nullptr;
  if (!strObjectPath) return WBEM_E_INVALID_PARAMETER;
  if (HRESULT hr = InjectedWmiFailure("IWbemServices::GetObject")) return hr;
  ObjectPath path;
  // WBEM_S_NO_ERROR is zero, so any error from the parser returns here.
  if (HRESULT hr = ParseObjectPath(FromBstr(strObjectPath), &path)) return hr;
  std::shared_ptr<const CimClass> cimClass = FindCimClass(path.className);
  // A path without a key names the class. An unknown class gives WBEM_E_NOT_FOUND here, but
  // WBEM_E_INVALID_CLASS for a keyed path.
  if (path.keyName.empty()) {
    if (!cimClass) return WBEM_E_NOT_FOUND;
    *ppObject = new WbemClassObject(cimClass, WbemClassObject::Kind::kClass);
    return WBEM_S_NO_ERROR;
  }
  if (!cimClass) return WBEM_E_INVALID_CLASS;
  // A path keyed by any property other than the class's key is invalid rather than searched.
  if (!SameCimName(path.keyName, cimClass->key)) return WBEM_E_INVALID_OBJECT_PATH;
  return GetInstance(cimClass, path.keyValue, ppObject);
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT WbemServices::CreateInstanceEnum(const BSTR strFilter, long lFlags, IWbemContext* pCtx,
                                         IEnumWbemClassObject** ppEnum) try {
  (void)pCtx;
  if (!ppEnum) return WBEM_E_INVALID_PARAMETER;
  *ppEnum = nullptr;
  if (!strFilter) return WBEM_E_INVALID_PARAMETER;
  // The filter is taken as a class name, the same lookup that a SELECT * FROM query makes.
  return EnumerateClass(FromBstr(strFilter), lFlags, ppEnum);
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT WbemServices::ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, long lFlags, IWbemContext* pCtx,
                                IEnumWbemClassObject** ppEnum) try {
  (void)pCtx;
  if (!ppEnum) return WBEM_E_INVALID_PARAMETER;
  *ppEnum = nullptr;
  if (!strQueryLanguage || !strQuery) return WBEM_E_INVALID_PARAMETER;
  if (HRESULT hr = InjectedWmiFailure("IWbemServices::ExecQuery")) return hr;
  // Only WQL is accepted, and only its SELECT * FROM <class> form. A WHERE clause or a column list
  // gives WBEM_E_INVALID_QUERY.
  if (!SameCimName(FromBstr(strQueryLanguage), L"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
  std::wstring className;
  if (!ParseSelectAll(FromBstr(strQuery), &className)) return WBEM_E_INVALID_QUERY;
  return EnumerateClass(className, lFlags, ppEnum);
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT WbemServices::ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, long lFlags,
                                 IWbemContext* pCtx, IWbemClassObject* pInParams, IWbemClassObject** ppOutParams,
                                 IWbemCallResult** ppCallResult) try {
  (void)lFlags;
  (void)pCtx;
  if (ppOutParams) *ppOutParams = nullptr;
  if (ppCallResult) *ppCallResult = nullptr;
  if (!strObjectPath || !strMethodName) return WBEM_E_INVALID_PARAMETER;
  if (HRESULT hr = InjectedWmiFailure("IWbemServices::ExecMethod")) return hr;
  ObjectPath path;
  if (HRESULT hr = ParseObjectPath(FromBstr(strObjectPath), &path)) return hr;
  std::shared_ptr<const CimClass> cimClass = FindCimClass(path.className);
  // Checks run class, then method, then key. An unknown method on a class path therefore reports
  // WBEM_E_INVALID_METHOD rather than an invalid path.
  if (!cimClass) return WBEM_E_INVALID_CLASS;
  const CimMethod* method = cimClass->FindMethod(FromBstr(strMethodName));
  if (!method) return WBEM_E_INVALID_METHOD;
  // Every method here works on an instance; a path to the class names none.
  if (path.keyName.empty() || !SameCimName(path.keyName, cimClass->key)) return WBEM_E_INVALID_OBJECT_PATH;
  const WbemClassObject* in = nullptr;
  if (pInParams) {
    in = WbemClassObject::From(pInParams);
    if (!in) return WBEM_E_INVALID_PARAMETER;
  }
  uint32_t returnValue = 0;
  // The method changes the machine before any output object is built, so a null ppOutParams still
  // runs it and only drops ReturnValue.
  HRESULT hr = RunMethod(*cimClass, *method, path.keyValue, in, &returnValue);
  if (FAILED(hr)) return hr;
  if (ppOutParams) {
    // The output is an instance of the parameters class with only ReturnValue set; other outputs
    // stay VT_NULL. A return of 5 comes back as VT_I4 5.
    auto* out = new WbemClassObject(ParametersClass(method->out), WbemClassObject::Kind::kInstance);
    out->Adopt(L"ReturnValue", NumberVariant(static_cast<int32_t>(returnValue)));
    *ppOutParams = out;
  }
  return WBEM_S_NO_ERROR;
} catch (...) {
  return winapi::CurrentFailureHresult();
}

HRESULT WbemServices::ProxySecurity::QueryInterface(REFIID riid, void** object) {
  // QueryInterface, AddRef and Release all forward to the owner, so the embedded object lives
  // exactly as long as the owning WbemServices.
  return owner_->QueryInterface(riid, object);
}

ULONG WbemServices::ProxySecurity::AddRef() { return owner_->AddRef(); }

ULONG WbemServices::ProxySecurity::Release() { return owner_->Release(); }

HRESULT WbemServices::ProxySecurity::QueryBlanket(IUnknown*, DWORD* pAuthnSvc, DWORD* pAuthzSvc,
                                                  OLECHAR** pServerPrincName, DWORD* pAuthnLevel, DWORD* pImpLevel,
                                                  void** pAuthInfo, DWORD* pCapabilites) {
  // The blanket is read under the owner's lock, the same lock SetBlanket writes under, so a caller
  // never sees half an update.
  std::lock_guard<std::mutex> hold(owner_->lock_);
  const Blanket& blanket = owner_->blanket_;
  if (pAuthnSvc) *pAuthnSvc = blanket.authnService;
  if (pAuthzSvc) *pAuthzSvc = blanket.authzService;
  // No principal name or authentication identity is kept, so both come back null.
  if (pServerPrincName) *pServerPrincName = nullptr;
  if (pAuthnLevel) *pAuthnLevel = blanket.authnLevel;
  if (pImpLevel) *pImpLevel = blanket.impLevel;
  if (pAuthInfo) *pAuthInfo = nullptr;
  if (pCapabilites) *pCapabilites = blanket.capabilities;
  return S_OK;
}

HRESULT WbemServices::ProxySecurity::SetBlanket(IUnknown*, DWORD dwAuthnSvc, DWORD dwAuthzSvc, OLECHAR*,
                                                DWORD dwAuthnLevel, DWORD dwImpLevel, void*,
                                                DWORD dwCapabilities) {
  // Arguments are checked before any field changes, so a rejected call leaves the blanket
  // untouched.
  if (!KnownAuthnService(dwAuthnSvc) || dwAuthnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY ||
      dwImpLevel > RPC_C_IMP_LEVEL_DELEGATE)
    return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(owner_->lock_);
  Blanket& blanket = owner_->blanket_;
  // A DEFAULT value keeps the stored setting; e.g. RPC_C_AUTHN_DEFAULT with RPC_C_AUTHN_LEVEL_CALL
  // changes only the level. Capabilities have no default and are always replaced.
  if (dwAuthnSvc != RPC_C_AUTHN_DEFAULT) blanket.authnService = dwAuthnSvc;
  if (dwAuthzSvc != RPC_C_AUTHZ_DEFAULT) blanket.authzService = dwAuthzSvc;
  if (dwAuthnLevel != RPC_C_AUTHN_LEVEL_DEFAULT) blanket.authnLevel = dwAuthnLevel;
  if (dwImpLevel != RPC_C_IMP_LEVEL_DEFAULT) blanket.impLevel = dwImpLevel;
  blanket.capabilities = dwCapabilities;
  return S_OK;
}

HRESULT WbemServices::ProxySecurity::CopyProxy(IUnknown*, IUnknown** ppCopy) {
  if (ppCopy) *ppCopy = nullptr;
  // Copying a proxy is not supported; the out pointer is nulled first.
  return winapi::NotImplemented("IClientSecurity::CopyProxy");
}

// Not modelled: E_NOTIMPL.
HRESULT WbemServices::OpenNamespace(const BSTR, long, IWbemContext*, IWbemServices** ppWorkingNamespace,
                                    IWbemCallResult** ppResult) {
  // Stubs that have out pointers null them before failing, so a caller checking only the pointer
  // has nothing to release.
  if (ppWorkingNamespace) *ppWorkingNamespace = nullptr;
  if (ppResult) *ppResult = nullptr;
  return winapi::NotImplemented("IWbemServices::OpenNamespace");
}
HRESULT WbemServices::CancelAsyncCall(IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::CancelAsyncCall");
}
HRESULT WbemServices::QueryObjectSink(long, IWbemObjectSink** ppResponseHandler) {
  if (ppResponseHandler) *ppResponseHandler = nullptr;
  return winapi::NotImplemented("IWbemServices::QueryObjectSink");
}
HRESULT WbemServices::GetObjectAsync(const BSTR, long, IWbemContext*, IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::GetObjectAsync");
}
HRESULT WbemServices::PutClass(IWbemClassObject*, long, IWbemContext*, IWbemCallResult** ppCallResult) {
  if (ppCallResult) *ppCallResult = nullptr;
  return winapi::NotImplemented("IWbemServices::PutClass");
}
HRESULT WbemServices::PutClassAsync(IWbemClassObject*, long, IWbemContext*, IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::PutClassAsync");
}
HRESULT WbemServices::DeleteClass(const BSTR, long, IWbemContext*, IWbemCallResult** ppCallResult) {
  if (ppCallResult) *ppCallResult = nullptr;
  return winapi::NotImplemented("IWbemServices::DeleteClass");
}
HRESULT WbemServices::DeleteClassAsync(const BSTR, long, IWbemContext*, IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::DeleteClassAsync");
}
HRESULT WbemServices::CreateClassEnum(const BSTR, long, IWbemContext*, IEnumWbemClassObject** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return winapi::NotImplemented("IWbemServices::CreateClassEnum");
}
HRESULT WbemServices::CreateClassEnumAsync(const BSTR, long, IWbemContext*, IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::CreateClassEnumAsync");
}
HRESULT WbemServices::PutInstance(IWbemClassObject*, long, IWbemContext*, IWbemCallResult** ppCallResult) {
  if (ppCallResult) *ppCallResult = nullptr;
  return winapi::NotImplemented("IWbemServices::PutInstance");
}
HRESULT WbemServices::PutInstanceAsync(IWbemClassObject*, long, IWbemContext*, IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::PutInstanceAsync");
}
HRESULT WbemServices::DeleteInstance(const BSTR, long, IWbemContext*, IWbemCallResult** ppCallResult) {
  if (ppCallResult) *ppCallResult = nullptr;
  return winapi::NotImplemented("IWbemServices::DeleteInstance");
}
HRESULT WbemServices::DeleteInstanceAsync(const BSTR, long, IWbemContext*, IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::DeleteInstanceAsync");
}
HRESULT WbemServices::CreateInstanceEnumAsync(const BSTR, long, IWbemContext*, IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::CreateInstanceEnumAsync");
}
HRESULT WbemServices::ExecQueryAsync(const BSTR, const BSTR, long, IWbemContext*, IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::ExecQueryAsync");
}
HRESULT WbemServices::ExecNotificationQuery(const BSTR, const BSTR, long, IWbemContext*,
                                            IEnumWbemClassObject** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return winapi::NotImplemented("IWbemServices::ExecNotificationQuery");
}
HRESULT WbemServices::ExecNotificationQueryAsync(const BSTR, const BSTR, long, IWbemContext*, IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::ExecNotificationQueryAsync");
}
// Only the synchronous ExecMethod runs methods; this asynchronous form always fails.
HRESULT WbemServices::ExecMethodAsync(const BSTR, const BSTR, long, IWbemContext*, IWbemClassObject*,
                                      IWbemObjectSink*) {
  return winapi::NotImplemented("IWbemServices::ExecMethodAsync");
}

}  // namespace winapi
