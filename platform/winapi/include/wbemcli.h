/*
 * Declares, in the binary layout COM expects, the WMI client interfaces and the constants passed
 * through them. A client creates a locator from CLSID_WbemLocator and calls ConnectServer to get
 * the IWbemServices of a namespace. It then runs ExecQuery or CreateInstanceEnum to get an
 * IEnumWbemClassObject, pulls IWbemClassObject results from it with Next, and reads their
 * properties with Get. Every method shown returns an HRESULT; the WBEMSTATUS codes are its
 * WMI-specific values, and IWbemStatusCodeText turns them into text. Flags travel as longs built
 * by ORing the enum values below.
 */
#pragma once
// WMI client interfaces: the locator that connects to a namespace, the namespace's services,
// class and instance objects, their enumerator, and the texts of WMI's status codes.
#include <objbase.h>

struct IWbemContext;
struct IWbemCallResult;
struct IWbemObjectSink;
struct IWbemQualifierSet;
struct IWbemServices;
struct IWbemClassObject;
struct IEnumWbemClassObject;

// A plain long, so a base type ORed with CIM_FLAG_ARRAY, which is not itself an enumerator, is
// stored without a cast. Get and Next report a property's type through it, and Put takes one.
typedef long CIMTYPE;

// The values below 100 equal the VARTYPE codes of the matching VARIANT types: CIM_SINT32 = 3 as
// VT_I4, CIM_STRING = 8 as VT_BSTR, CIM_UINT64 = 21 as VT_UI8. DATETIME, REFERENCE and CHAR16 sit
// apart, at 101 to 103.
typedef enum tag_CIMTYPE_ENUMERATION {
  // 0xfff lies outside every other value here, even with the array bit added, so it cannot be
  // taken for a real type.
  CIM_ILLEGAL = 0xfff,
  CIM_EMPTY = 0,
  CIM_SINT8 = 16,
  CIM_UINT8 = 17,
  CIM_SINT16 = 2,
  CIM_UINT16 = 18,
  CIM_SINT32 = 3,
  CIM_UINT32 = 19,
  CIM_SINT64 = 20,
  CIM_UINT64 = 21,
  CIM_REAL32 = 4,
  CIM_REAL64 = 5,
  CIM_BOOLEAN = 11,
  CIM_STRING = 8,
  CIM_DATETIME = 101,
  CIM_REFERENCE = 102,
  CIM_CHAR16 = 103,
  CIM_OBJECT = 13,
  // Array bit ORed onto an element type: an array of strings is 0x2000 | 8 = 0x2008, and masking
  // with ~CIM_FLAG_ARRAY gives back CIM_STRING.
  CIM_FLAG_ARRAY = 0x2000,
} CIMTYPE_ENUMERATION;

// Several names are 0 because they name the default of a flag pair, and ORing them in changes
// nothing; only the non-zero member of each pair selects anything. A forward-only semisynchronous
// query passes WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY = 0x10 | 0x20 = 0x30.
typedef enum tag_WBEM_GENERIC_FLAG_TYPE {
  WBEM_FLAG_RETURN_IMMEDIATELY = 0x10,
  WBEM_FLAG_RETURN_WBEM_COMPLETE = 0,
  WBEM_FLAG_BIDIRECTIONAL = 0,
  WBEM_FLAG_FORWARD_ONLY = 0x20,
  WBEM_FLAG_NO_ERROR_OBJECT = 0x40,
  WBEM_FLAG_RETURN_ERROR_OBJECT = 0,
  WBEM_FLAG_SEND_STATUS = 0x80,
  WBEM_FLAG_DONT_SEND_STATUS = 0,
  WBEM_FLAG_ENSURE_LOCATABLE = 0x100,
  WBEM_FLAG_DIRECT_READ = 0x200,
  WBEM_FLAG_SEND_ONLY_SELECTED = 0,
  WBEM_RETURN_WHEN_COMPLETE = 0,
  // Same bit as WBEM_FLAG_RETURN_IMMEDIATELY, just as WBEM_RETURN_WHEN_COMPLETE equals
  // WBEM_FLAG_RETURN_WBEM_COMPLETE, so either spelling yields the same number.
  WBEM_RETURN_IMMEDIATELY = 0x10,
  // Covers bits 12 to 16 (0x1000 through 0x10000); none of the flags in this enum fall inside it.
  WBEM_MASK_RESERVED_FLAGS = 0x1f000,
  WBEM_FLAG_USE_AMENDED_QUALIFIERS = 0x20000,
  WBEM_FLAG_STRONG_VALIDATION = 0x100000,
} WBEM_GENERIC_FLAG_TYPE;

// Passed in ConnectServer's lSecurityFlags. 0x40, 0x80 and 0x100 are the same numbers as
// WBEM_FLAG_NO_ERROR_OBJECT, WBEM_FLAG_SEND_STATUS and WBEM_FLAG_ENSURE_LOCATABLE, so a bit's
// meaning depends only on the call it is passed to.
typedef enum tag_WBEM_CONNECT_OPTIONS {
  WBEM_FLAG_CONNECT_REPOSITORY_ONLY = 0x40,
  WBEM_FLAG_CONNECT_USE_MAX_WAIT = 0x80,
  WBEM_FLAG_CONNECT_PROVIDERS = 0x100,
} WBEM_CONNECT_OPTIONS;

// Timeouts in milliseconds for IEnumWbemClassObject::Next and Skip. WBEM_NO_WAIT returns with
// whatever is ready; WBEM_INFINITE waits until objects arrive or the enumeration ends.
typedef enum tag_WBEM_TIMEOUT_TYPE {
  WBEM_NO_WAIT = 0,
  WBEM_INFINITE = 0xffffffff,
} WBEM_TIMEOUT_TYPE;

// Reported through Get's plFlavor: whether a property or qualifier was defined on this object,
// inherited from a parent class, or supplied by the system.
typedef enum tag_WBEM_FLAVOR_TYPE {
  WBEM_FLAVOR_ORIGIN_LOCAL = 0,
  WBEM_FLAVOR_ORIGIN_PROPAGATED = 0x20,
  WBEM_FLAVOR_ORIGIN_SYSTEM = 0x40,
} WBEM_FLAVOR_TYPE;

// HRESULT layout: the 0x4xxxx success codes have bit 31 clear and facility 4 (0x40005 is facility
// 4, code 5), so SUCCEEDED() accepts them. The errors 0x80041xxx have bit 31 set, facility 4 and
// codes from 0x1001 up. The (int) casts make the enumerators negative, like the LONG HRESULT a
// method returns, so hr == WBEM_E_NOT_FOUND compares like with like.
typedef enum tag_WBEMSTATUS {
  WBEM_NO_ERROR = 0,
  // WBEM_NO_ERROR, WBEM_S_NO_ERROR and WBEM_S_SAME are all 0, the value of S_OK; WBEM_S_FALSE is
  // 1, the value of S_FALSE.
  WBEM_S_NO_ERROR = 0,
  WBEM_S_SAME = 0,
  // A success, not a failure: an enumerator reports a short batch this way. A loop that stops only
  // on FAILED(hr) must also stop when the count returned is 0.
  WBEM_S_FALSE = 1,
  WBEM_S_ALREADY_EXISTS = 0x40001,
  WBEM_S_RESET_TO_DEFAULT = 0x40002,
  WBEM_S_DIFFERENT = 0x40003,
  WBEM_S_TIMEDOUT = 0x40004,
  WBEM_S_NO_MORE_DATA = 0x40005,
  WBEM_S_OPERATION_CANCELLED = 0x40006,
  WBEM_S_PENDING = 0x40007,
  WBEM_S_DUPLICATE_OBJECTS = 0x40008,
  WBEM_S_ACCESS_DENIED = 0x40009,
  // Comes right after 0x40009 with 0x4000a to 0x4000f unnamed, so success codes cannot be derived
  // by adding an offset to a neighbour.
  WBEM_S_PARTIAL_RESULTS = 0x40010,
  WBEM_E_FAILED = (int)0x80041001,
  WBEM_E_NOT_FOUND = (int)0x80041002,
  WBEM_E_ACCESS_DENIED = (int)0x80041003,
  WBEM_E_PROVIDER_FAILURE = (int)0x80041004,
  WBEM_E_TYPE_MISMATCH = (int)0x80041005,
  WBEM_E_OUT_OF_MEMORY = (int)0x80041006,
  WBEM_E_INVALID_CONTEXT = (int)0x80041007,
  WBEM_E_INVALID_PARAMETER = (int)0x80041008,
  WBEM_E_NOT_AVAILABLE = (int)0x80041009,
  WBEM_E_CRITICAL_ERROR = (int)0x8004100a,
  WBEM_E_INVALID_STREAM = (int)0x8004100b,
  WBEM_E_NOT_SUPPORTED = (int)0x8004100c,
  WBEM_E_INVALID_SUPERCLASS = (int)0x8004100d,
  WBEM_E_INVALID_NAMESPACE = (int)0x8004100e,
  WBEM_E_INVALID_OBJECT = (int)0x8004100f,
  WBEM_E_INVALID_CLASS = (int)0x80041010,
  WBEM_E_PROVIDER_NOT_FOUND = (int)0x80041011,
  WBEM_E_INVALID_PROVIDER_REGISTRATION = (int)0x80041012,
  WBEM_E_PROVIDER_LOAD_FAILURE = (int)0x80041013,
  WBEM_E_INITIALIZATION_FAILURE = (int)0x80041014,
  WBEM_E_TRANSPORT_FAILURE = (int)0x80041015,
  WBEM_E_INVALID_OPERATION = (int)0x80041016,
  WBEM_E_INVALID_QUERY = (int)0x80041017,
  WBEM_E_INVALID_QUERY_TYPE = (int)0x80041018,
  WBEM_E_ALREADY_EXISTS = (int)0x80041019,
  WBEM_E_OVERRIDE_NOT_ALLOWED = (int)0x8004101a,
  WBEM_E_PROPAGATED_QUALIFIER = (int)0x8004101b,
  WBEM_E_PROPAGATED_PROPERTY = (int)0x8004101c,
  WBEM_E_UNEXPECTED = (int)0x8004101d,
  WBEM_E_ILLEGAL_OPERATION = (int)0x8004101e,
  WBEM_E_CANNOT_BE_KEY = (int)0x8004101f,
  WBEM_E_INCOMPLETE_CLASS = (int)0x80041020,
  WBEM_E_INVALID_SYNTAX = (int)0x80041021,
  WBEM_E_NONDECORATED_OBJECT = (int)0x80041022,
  WBEM_E_READ_ONLY = (int)0x80041023,
  WBEM_E_PROVIDER_NOT_CAPABLE = (int)0x80041024,
  WBEM_E_CLASS_HAS_CHILDREN = (int)0x80041025,
  WBEM_E_CLASS_HAS_INSTANCES = (int)0x80041026,
  WBEM_E_QUERY_NOT_IMPLEMENTED = (int)0x80041027,
  WBEM_E_ILLEGAL_NULL = (int)0x80041028,
  WBEM_E_INVALID_QUALIFIER_TYPE = (int)0x80041029,
  WBEM_E_INVALID_PROPERTY_TYPE = (int)0x8004102a,
  WBEM_E_VALUE_OUT_OF_RANGE = (int)0x8004102b,
  WBEM_E_CANNOT_BE_SINGLETON = (int)0x8004102c,
  WBEM_E_INVALID_CIM_TYPE = (int)0x8004102d,
  WBEM_E_INVALID_METHOD = (int)0x8004102e,
  WBEM_E_INVALID_METHOD_PARAMETERS = (int)0x8004102f,
  WBEM_E_SYSTEM_PROPERTY = (int)0x80041030,
  WBEM_E_INVALID_PROPERTY = (int)0x80041031,
  WBEM_E_CALL_CANCELLED = (int)0x80041032,
  WBEM_E_SHUTTING_DOWN = (int)0x80041033,
  WBEM_E_PROPAGATED_METHOD = (int)0x80041034,
  WBEM_E_UNSUPPORTED_PARAMETER = (int)0x80041035,
  WBEM_E_MISSING_PARAMETER_ID = (int)0x80041036,
  WBEM_E_INVALID_PARAMETER_ID = (int)0x80041037,
  WBEM_E_NONCONSECUTIVE_PARAMETER_IDS = (int)0x80041038,
  WBEM_E_PARAMETER_ID_ON_RETVAL = (int)0x80041039,
  WBEM_E_INVALID_OBJECT_PATH = (int)0x8004103a,
  WBEM_E_OUT_OF_DISK_SPACE = (int)0x8004103b,
  WBEM_E_BUFFER_TOO_SMALL = (int)0x8004103c,
  WBEM_E_UNSUPPORTED_PUT_EXTENSION = (int)0x8004103d,
  WBEM_E_UNKNOWN_OBJECT_TYPE = (int)0x8004103e,
  WBEM_E_UNKNOWN_PACKET_TYPE = (int)0x8004103f,
  WBEM_E_MARSHAL_VERSION_MISMATCH = (int)0x80041040,
  WBEM_E_MARSHAL_INVALID_SIGNATURE = (int)0x80041041,
  WBEM_E_INVALID_QUALIFIER = (int)0x80041042,
  WBEM_E_INVALID_DUPLICATE_PARAMETER = (int)0x80041043,
  WBEM_E_TOO_MUCH_DATA = (int)0x80041044,
  WBEM_E_SERVER_TOO_BUSY = (int)0x80041045,
  WBEM_E_INVALID_FLAVOR = (int)0x80041046,
  WBEM_E_CIRCULAR_REFERENCE = (int)0x80041047,
  WBEM_E_UNSUPPORTED_CLASS_UPDATE = (int)0x80041048,
  WBEM_E_CANNOT_CHANGE_KEY_INHERITANCE = (int)0x80041049,
  // Jumps from 0x80041049 to 0x80041050; 0x8004104a to 0x8004104f are not named. Further down,
  // 0x8004105e and 0x8004107b to 0x8004107f are skipped too, so codes are found by name, never by
  // counting.
  WBEM_E_CANNOT_CHANGE_INDEX_INHERITANCE = (int)0x80041050,
  WBEM_E_TOO_MANY_PROPERTIES = (int)0x80041051,
  WBEM_E_UPDATE_TYPE_MISMATCH = (int)0x80041052,
  WBEM_E_UPDATE_OVERRIDE_NOT_ALLOWED = (int)0x80041053,
  WBEM_E_UPDATE_PROPAGATED_METHOD = (int)0x80041054,
  WBEM_E_METHOD_NOT_IMPLEMENTED = (int)0x80041055,
  WBEM_E_METHOD_DISABLED = (int)0x80041056,
  WBEM_E_REFRESHER_BUSY = (int)0x80041057,
  WBEM_E_UNPARSABLE_QUERY = (int)0x80041058,
  WBEM_E_NOT_EVENT_CLASS = (int)0x80041059,
  WBEM_E_MISSING_GROUP_WITHIN = (int)0x8004105a,
  WBEM_E_MISSING_AGGREGATION_LIST = (int)0x8004105b,
  WBEM_E_PROPERTY_NOT_AN_OBJECT = (int)0x8004105c,
  WBEM_E_AGGREGATING_BY_OBJECT = (int)0x8004105d,
  WBEM_E_UNINTERPRETABLE_PROVIDER_QUERY = (int)0x8004105f,
  WBEM_E_BACKUP_RESTORE_WINMGMT_RUNNING = (int)0x80041060,
  WBEM_E_QUEUE_OVERFLOW = (int)0x80041061,
  WBEM_E_PRIVILEGE_NOT_HELD = (int)0x80041062,
  WBEM_E_INVALID_OPERATOR = (int)0x80041063,
  WBEM_E_LOCAL_CREDENTIALS = (int)0x80041064,
  WBEM_E_CANNOT_BE_ABSTRACT = (int)0x80041065,
  WBEM_E_AMENDED_OBJECT = (int)0x80041066,
  WBEM_E_CLIENT_TOO_SLOW = (int)0x80041067,
  WBEM_E_NULL_SECURITY_DESCRIPTOR = (int)0x80041068,
  WBEM_E_TIMED_OUT = (int)0x80041069,
  WBEM_E_INVALID_ASSOCIATION = (int)0x8004106a,
  WBEM_E_AMBIGUOUS_OPERATION = (int)0x8004106b,
  WBEM_E_QUOTA_VIOLATION = (int)0x8004106c,
  WBEM_E_RESERVED_001 = (int)0x8004106d,
  WBEM_E_RESERVED_002 = (int)0x8004106e,
  WBEM_E_UNSUPPORTED_LOCALE = (int)0x8004106f,
  WBEM_E_HANDLE_OUT_OF_DATE = (int)0x80041070,
  WBEM_E_CONNECTION_FAILED = (int)0x80041071,
  WBEM_E_INVALID_HANDLE_REQUEST = (int)0x80041072,
  WBEM_E_PROPERTY_NAME_TOO_WIDE = (int)0x80041073,
  WBEM_E_CLASS_NAME_TOO_WIDE = (int)0x80041074,
  WBEM_E_METHOD_NAME_TOO_WIDE = (int)0x80041075,
  WBEM_E_QUALIFIER_NAME_TOO_WIDE = (int)0x80041076,
  WBEM_E_RERUN_COMMAND = (int)0x80041077,
  WBEM_E_DATABASE_VER_MISMATCH = (int)0x80041078,
  WBEM_E_VETO_DELETE = (int)0x80041079,
  WBEM_E_VETO_PUT = (int)0x8004107a,
  WBEM_E_INVALID_LOCALE = (int)0x80041080,
  WBEM_E_PROVIDER_SUSPENDED = (int)0x80041081,
  WBEM_E_SYNCHRONIZATION_REQUIRED = (int)0x80041082,
  WBEM_E_NO_SCHEMA = (int)0x80041083,
  WBEM_E_PROVIDER_ALREADY_REGISTERED = (int)0x80041084,
  WBEM_E_PROVIDER_NOT_REGISTERED = (int)0x80041085,
  WBEM_E_FATAL_TRANSPORT_ERROR = (int)0x80041086,
  WBEM_E_ENCRYPTED_CONNECTION_REQUIRED = (int)0x80041087,
  WBEM_E_PROVIDER_TIMED_OUT = (int)0x80041088,
  WBEM_E_NO_KEY = (int)0x80041089,
  WBEM_E_PROVIDER_DISABLED = (int)0x8004108a,
} WBEMSTATUS;

// extern "C" keeps these GUID objects under their plain names, so C and C++ callers refer to the
// same symbols. CoCreateInstance with CLSID_WbemLocator and IID_IWbemLocator yields the
// IWbemLocator a session starts from.
extern "C" const CLSID CLSID_WbemLocator;
// Class of the object behind IWbemStatusCodeText; it is created the same way and turns a
// WBEMSTATUS into a message.
extern "C" const CLSID CLSID_WbemStatusCodeText;
extern "C" const IID IID_IWbemLocator;
extern "C" const IID IID_IWbemServices;
extern "C" const IID IID_IWbemClassObject;
extern "C" const IID IID_IEnumWbemClassObject;
extern "C" const IID IID_IWbemStatusCodeText;

// A class definition, an instance, or the parameters of a method.
struct IWbemClassObject : public IUnknown {
  // The order of methods in each interface fixes its vtable slots after IUnknown's QueryInterface,
  // AddRef and Release. Callers built against this layout call by slot, so members must not be
  // reordered or inserted in the middle. GetQualifierSet returns the qualifiers of the whole class
  // or instance.
  virtual HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** ppQualSet) = 0;
  // Reads one property. pVal receives a VARIANT that the caller owns and clears with VariantClear;
  // the CIMTYPE written to pType distinguishes what the VARIANT alone cannot, such as array and
  // datetime types.
  virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, long lFlags, VARIANT* pVal, CIMTYPE* pType,
                                        long* plFlavor) = 0;
  // On an instance, the new value stays on this object until the object is stored with
  // IWbemServices::PutInstance.
  virtual HRESULT STDMETHODCALLTYPE Put(LPCWSTR wszName, long lFlags, VARIANT* pVal, CIMTYPE Type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Delete(LPCWSTR wszName) = 0;
  // Returns the property names as a SAFEARRAY of BSTR that the caller destroys with
  // SafeArrayDestroy. wszQualifierName and pQualifierVal narrow the list to properties carrying
  // that qualifier.
  virtual HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR wszQualifierName, long lFlags, VARIANT* pQualifierVal,
                                             SAFEARRAY** pNames) = 0;
  // BeginEnumeration, Next and EndEnumeration form one sequence. Next walks the properties only
  // after BeginEnumeration, returns WBEM_S_NO_MORE_DATA past the last one, and EndEnumeration
  // closes the walk.
  virtual HRESULT STDMETHODCALLTYPE BeginEnumeration(long lEnumFlags) = 0;
  // strName and pVal come back owned by the caller, freed with SysFreeString and VariantClear.
  virtual HRESULT STDMETHODCALLTYPE Next(long lFlags, BSTR* strName, VARIANT* pVal, CIMTYPE* pType,
                                         long* plFlavor) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndEnumeration() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR wszProperty, IWbemQualifierSet** ppQualSet) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** ppCopy) = 0;
  // Returns the object's MOF text in a BSTR that the caller frees.
  virtual HRESULT STDMETHODCALLTYPE GetObjectText(long lFlags, BSTR* pstrObjectText) = 0;
  virtual HRESULT STDMETHODCALLTYPE SpawnDerivedClass(long lFlags, IWbemClassObject** ppNewClass) = 0;
  // Called on a class object to make a new, empty instance of it. The instance is filled with Put
  // and stored with PutInstance; an instance spawned from a method's in-signature is instead
  // passed as pInParams to ExecMethod.
  virtual HRESULT STDMETHODCALLTYPE SpawnInstance(long lFlags, IWbemClassObject** ppNewInstance) = 0;
  // Returns WBEM_S_SAME (0) when equal and WBEM_S_DIFFERENT otherwise. Both are success codes, so
  // the result must be compared, not tested with SUCCEEDED.
  virtual HRESULT STDMETHODCALLTYPE CompareTo(long lFlags, IWbemClassObject* pCompareTo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR wszName, BSTR* pstrClassName) = 0;
  // Answers WBEM_S_NO_ERROR or WBEM_S_FALSE, both successes, so the exact value decides.
  virtual HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR strAncestor) = 0;
  // Gives a method's in- and out-parameter signatures as class objects; SpawnInstance on the
  // in-signature makes the object that carries the arguments.
  virtual HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR wszName, long lFlags, IWbemClassObject** ppInSignature,
                                              IWbemClassObject** ppOutSignature) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR wszName, long lFlags, IWbemClassObject* pInSignature,
                                              IWbemClassObject* pOutSignature) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR wszName) = 0;
  // BeginMethodEnumeration, NextMethod and EndMethodEnumeration walk the methods in the same way
  // the property sequence walks properties.
  virtual HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(long lEnumFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE NextMethod(long lFlags, BSTR* pstrName, IWbemClassObject** ppInSignature,
                                               IWbemClassObject** ppOutSignature) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndMethodEnumeration() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR wszMethod, IWbemQualifierSet** ppQualSet) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR wszMethodName, BSTR* pstrClassName) = 0;
};

// The objects a query or an enumeration yields, one after another.
struct IEnumWbemClassObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  // Fills up to uCount entries of apObjects and stores the number filled in *puReturned; each
  // object returned carries a reference the caller releases. A short batch gives WBEM_S_FALSE and
  // a timeout WBEM_S_TIMEDOUT, both successes, so the loop ends when *puReturned is 0, not on the
  // HRESULT alone. Example: uCount 10 with 3 objects left yields 3 and WBEM_S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE Next(long lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                                         ULONG* puReturned) = 0;
  // Sends the next uCount objects to pSink instead of returning them in place.
  virtual HRESULT STDMETHODCALLTYPE NextAsync(ULONG uCount, IWbemObjectSink* pSink) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** ppEnum) = 0;
  // Moves past nCount objects without returning them, waiting up to lTimeout.
  virtual HRESULT STDMETHODCALLTYPE Skip(long lTimeout, ULONG nCount) = 0;
};

// The services of one namespace.
struct IWbemServices : public IUnknown {
  // Opens a namespace relative to this one. In the synchronous calls of this interface, pCtx
  // carries optional provider context and the IWbemCallResult** out value serves semisynchronous
  // use.
  virtual HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR strNamespace, long lFlags, IWbemContext* pCtx,
                                                  IWbemServices** ppWorkingNamespace,
                                                  IWbemCallResult** ppResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* pSink) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryObjectSink(long lFlags, IWbemObjectSink** ppResponseHandler) = 0;
  // Fetches one class or instance by its object path into *ppObject.
  virtual HRESULT STDMETHODCALLTYPE GetObject(const BSTR strObjectPath, long lFlags, IWbemContext* pCtx,
                                              IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) = 0;
  // Each *Async call returns at once and reports its objects and final status to pResponseHandler.
  // The sink must stay alive until it is told the call is complete, or until the call is withdrawn
  // with CancelAsyncCall.
  virtual HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR strObjectPath, long lFlags, IWbemContext* pCtx,
                                                   IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject* pObject, long lFlags, IWbemContext* pCtx,
                                             IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject* pObject, long lFlags, IWbemContext* pCtx,
                                                  IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR strClass, long lFlags, IWbemContext* pCtx,
                                                IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR strClass, long lFlags, IWbemContext* pCtx,
                                                     IWbemObjectSink* pResponseHandler) = 0;
  // Enumerates the classes derived from strSuperclass into *ppEnum.
  virtual HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR strSuperclass, long lFlags, IWbemContext* pCtx,
                                                    IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR strSuperclass, long lFlags, IWbemContext* pCtx,
                                                         IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject* pInst, long lFlags, IWbemContext* pCtx,
                                                IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject* pInst, long lFlags, IWbemContext* pCtx,
                                                     IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR strObjectPath, long lFlags, IWbemContext* pCtx,
                                                   IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR strObjectPath, long lFlags, IWbemContext* pCtx,
                                                        IWbemObjectSink* pResponseHandler) = 0;
  // strFilter names the class whose instances are enumerated; this is the path to take when no
  // query text is needed.
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR strFilter, long lFlags, IWbemContext* pCtx,
                                                       IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR strFilter, long lFlags, IWbemContext* pCtx,
                                                            IWbemObjectSink* pResponseHandler) = 0;
  // strQueryLanguage is "WQL" for the text in strQuery. With lFlags 0x30 (RETURN_IMMEDIATELY |
  // FORWARD_ONLY), objects stream through the enumerator as they are produced.
  virtual HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, long lFlags,
                                              IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery, long lFlags,
                                                   IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
  // Like ExecQuery, but the query selects events, and the enumerator yields each event as it
  // occurs, so Next is called with a timeout.
  virtual HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR strQueryLanguage, const BSTR strQuery,
                                                          long lFlags, IWbemContext* pCtx,
                                                          IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery,
                                                               long lFlags, IWbemContext* pCtx,
                                                               IWbemObjectSink* pResponseHandler) = 0;
  // Runs strMethodName on the object or class at strObjectPath. pInParams is an instance spawned
  // from GetMethod's in-signature, and *ppOutParams receives the out-parameters, among them the
  // ReturnValue property.
  virtual HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, long lFlags,
                                               IWbemContext* pCtx, IWbemClassObject* pInParams,
                                               IWbemClassObject** ppOutParams, IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR strObjectPath, const BSTR strMethodName, long lFlags,
                                                    IWbemContext* pCtx, IWbemClassObject* pInParams,
                                                    IWbemObjectSink* pResponseHandler) = 0;
};

// Connects to a namespace of WMI on a computer.
struct IWbemLocator : public IUnknown {
  // strNetworkResource is the namespace path, local as ROOT\CIMV2 or remote as
  // \\server\ROOT\CIMV2, and lSecurityFlags takes WBEM_CONNECT_OPTIONS bits. *ppNamespace receives
  // the IWbemServices that every later query goes through.
  virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                                  const BSTR strPassword, const BSTR strLocale,
                                                  long lSecurityFlags, const BSTR strAuthority,
                                                  IWbemContext* pCtx, IWbemServices** ppNamespace) = 0;
};

// Texts for WMI's status codes and the names of their facilities.
struct IWbemStatusCodeText : public IUnknown {
  // Writes into *MessageText a BSTR with the text for hRes, which the caller frees with
  // SysFreeString; GetFacilityCodeText does the same for the facility part of the code.
  virtual HRESULT STDMETHODCALLTYPE GetErrorCodeText(HRESULT hRes, LCID LocaleId, long lFlags,
                                                     BSTR* MessageText) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFacilityCodeText(HRESULT hRes, LCID LocaleId, long lFlags,
                                                        BSTR* MessageText) = 0;
};
