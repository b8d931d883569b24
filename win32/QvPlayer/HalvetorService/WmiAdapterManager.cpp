/*
 * Switches network adapters on or off, and gives the hosted-network adapter a static address and
 * DNS servers, through WMI in ROOT\CIMV2. Connect sets up COM, process security, the locator and
 * the services proxy once, and EnableAdapters, SetStaticAddress and SetDnsServers call it first.
 * The destructor undoes what Connect set up. PrepareMethod and CallWithParameters keep the fetched
 * class object, method signature and parameter objects in fields, releasing the earlier ones
 * before each reuse. A single global manager is created, used and released through the free
 * functions at the end.
 */
#include "WmiAdapterManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "WideText.h"

// Null before CreateAdapterManager and after ReleaseAdapterManager; the free wrappers check it
// before use.
WmiAdapterManager* g_adapterManager = nullptr;

namespace {

const wchar_t kNamespace[] = L"ROOT\\CIMV2";
const wchar_t kAdapterClass[] = L"Win32_NetworkAdapter";
const wchar_t kConfigurationClass[] = L"Win32_NetworkAdapterConfiguration";
const char* const kHostedNetworkDescriptions[] = {"Microsoft Virtual WiFi Miniport Adapter",
                                                  "Microsoft Hosted Network Virtual Adapter"};

// A BSTR for the length of one call.
class Bstr {
 public:
  // A temporary Bstr is freed at the end of the full expression that built it, so one passed
  // straight into a call lives exactly for that call.
  explicit Bstr(const wchar_t* text) : text_(SysAllocString(text)) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return text_; }

 private:
  BSTR text_;
};

// The texts print the result in decimal behind "0x".
int Printed(HRESULT result) { return static_cast<int>(result); }

// An object path as printed and as passed to WMI.
std::wstring ObjectPath(const char* format, int32_t index) {
  // 96 characters hold either path format with any 32-bit index; snprintf truncates anything
  // longer.
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<int>(index));
  // Widening byte by byte is exact because the formats and the printed digits are ASCII.
  return std::wstring(text, text + std::strlen(text));
}

// The value starts as VT_EMPTY, so a later VariantClear on a value that no Get filled has nothing
// to free.
VARIANT EmptyVariant() {
  VARIANT value;
  std::memset(&value, 0, sizeof value);
  VariantInit(&value);
  return value;
}

}  // namespace

WmiAdapterManager::WmiAdapterManager()
    : lastResult_(S_OK),
      connected_(false),
      locator_(NULL),
      services_(NULL),
      classObject_(NULL),
      inSignature_(NULL),
      inParams_(NULL),
      outParams_(NULL) {}

// Objects are released in reverse order of acquisition. CoUninitialize runs only after a completed
// Connect, because each failure path in Connect balances its own CoInitializeEx.
WmiAdapterManager::~WmiAdapterManager() {
  ReleaseField(&outParams_);
  ReleaseField(&inParams_);
  ReleaseField(&inSignature_);
  ReleaseField(&classObject_);
  if (services_) services_->Release();
  if (locator_) locator_->Release();
  if (connected_) CoUninitialize();
}

// The field is left null, so releasing it again here or in the destructor does nothing.
void WmiAdapterManager::ReleaseField(IWbemClassObject** field) {
  if (*field) {
    (*field)->Release();
    *field = NULL;
  }
}

bool WmiAdapterManager::Connect() {
  // Only full success sets connected_, so after a failed attempt the next call starts again from
  // COM initialisation.
  if (connected_) return true;
  lastResult_ = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  if (FAILED(lastResult_)) {
    std::printf("Failed to initialize COM library. Error code = 0x%d\n", Printed(lastResult_));
    return false;
  }
  lastResult_ = CoInitializeSecurity(NULL, -1, NULL, NULL, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                     NULL, EOAC_NONE, NULL);
  // Security is set once per process: a connection tried again after a failed one finds it
  // set already, which is no failure.
  if (FAILED(lastResult_) && lastResult_ != RPC_E_TOO_LATE) {
    std::printf("Failed to initialize security. Error code = 0x%d\n", Printed(lastResult_));
    CoUninitialize();
    return false;
  }
  lastResult_ = CoCreateInstance(CLSID_WbemLocator, NULL, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                 reinterpret_cast<LPVOID*>(&locator_));
  if (FAILED(lastResult_)) {
    std::printf("Failed to create IWbemLocator object.\n");
    // Forced to null so the destructor never releases it.
    locator_ = NULL;
    CoUninitialize();
    return false;
  }
  lastResult_ = locator_->ConnectServer(Bstr(kNamespace), NULL, NULL, NULL, 0, NULL, NULL, &services_);
  if (FAILED(lastResult_)) {
    std::printf("Could not connect. Error code=0x%d\n", Printed(lastResult_));
    services_ = NULL;
    locator_->Release();
    locator_ = NULL;
    CoUninitialize();
    return false;
  }
  // Sets the authentication and impersonation levels used by every later call made through
  // services_.
  lastResult_ = CoSetProxyBlanket(services_, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, NULL, RPC_C_AUTHN_LEVEL_CALL,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE);
  if (FAILED(lastResult_)) {
    std::printf("Could not set proxy blanket. Error code=0x%d\n", Printed(lastResult_));
    services_->Release();
    services_ = NULL;
    locator_->Release();
    locator_ = NULL;
    CoUninitialize();
    return false;
  }
  connected_ = true;
  return true;
}

// Needs a successful Connect, since services_ is used unchecked. The enumerator is forward-only
// and returns at once, so it streams adapters as Next asks for them and cannot be rewound; each
// caller runs its own query. Null on failure, with the error in lastResult_.
IEnumWbemClassObject* WmiAdapterManager::QueryAdapters() {
  IEnumWbemClassObject* adapters = NULL;
  lastResult_ = services_->ExecQuery(Bstr(L"WQL"), Bstr(L"SELECT * FROM Win32_NetworkAdapter"),
                                     WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, NULL, &adapters);
  return SUCCEEDED(lastResult_) ? adapters : NULL;
}

// Calls Enable or Disable on each described adapter whose Index is in ids, in enumeration order,
// and returns true when at least one call was accepted. An empty ids calls nothing and gives
// false. With duplicate ids the count cannot reach ids.size(), so the scan runs to the end.
bool WmiAdapterManager::EnableAdapters(std::vector<int32_t> ids, int32_t enabled) {
  if (!Connect()) return false;
  const wchar_t* method = enabled != 0 ? L"Enable" : L"Disable";
  IEnumWbemClassObject* adapters = QueryAdapters();
  size_t switched = 0;
  bool result = false;
  while (adapters) {
    IWbemClassObject* adapter = NULL;
    ULONG returned = 0;
    lastResult_ = adapters->Next(WBEM_INFINITE, 1, &adapter, &returned);
    // Checked after Next so that the adapter just fetched is released before leaving the loop.
    if (switched == ids.size()) {
      if (adapter) adapter->Release();
      break;
    }
    // Nothing was returned, either at the end of the enumeration or because Next failed.
    if (returned == 0 || !adapter) break;

    VARIANT description = EmptyVariant();
    VARIANT index = EmptyVariant();
    lastResult_ = adapter->Get(L"Description", 0, &description, NULL, NULL);
    lastResult_ = adapter->Get(L"Index", 0, &index, NULL, NULL);
    // Adapters without a Description are skipped and are not counted toward ids.
    bool described = description.vt != VT_NULL;
    int32_t adapterIndex = static_cast<int32_t>(index.lVal);
    VariantClear(&description);
    VariantClear(&index);
    if (!described) {
      adapter->Release();
      continue;
    }
    // The path is built from Index and printed for every described adapter, whether or not it is
    // listed.
    std::wstring path = ObjectPath("Win32_NetworkAdapter.DeviceID='%d'", adapterIndex);
    std::printf("%s\n", ToAnsi(path.c_str()).c_str());
    bool listed = std::find(ids.begin(), ids.end(), adapterIndex) != ids.end();
    adapter->Release();
    if (!listed) continue;

    // Counted whether or not the call is accepted: each adapter is visited once.
    ++switched;
    // PrepareMethod only checks that the class has the method; Enable and Disable are then called
    // with no input parameters.
    if (!PrepareMethod(kAdapterClass, method, false)) continue;
    lastResult_ = services_->ExecMethod(Bstr(path.c_str()), Bstr(method), 0, NULL, NULL, NULL, NULL);
    if (SUCCEEDED(lastResult_)) result = true;
  }
  if (adapters) adapters->Release();
  return result;
}

// Fetches the class definition into classObject_ and checks that it has the method, keeping its
// input signature only when wantInSignature is true. The fields from any earlier call are released
// first. A failure is printed as WMI error text and leaves the field null.
bool WmiAdapterManager::PrepareMethod(const wchar_t* className, const wchar_t* method, bool wantInSignature) {
  ReleaseField(&classObject_);
  lastResult_ = services_->GetObject(Bstr(className), 0, NULL, &classObject_, NULL);
  if (FAILED(lastResult_)) {
    classObject_ = NULL;
    ReportWmiError(lastResult_);
    return false;
  }
  ReleaseField(&inSignature_);
  lastResult_ = classObject_->GetMethod(method, 0, wantInSignature ? &inSignature_ : NULL, NULL);
  if (FAILED(lastResult_)) {
    inSignature_ = NULL;
    ReportWmiError(lastResult_);
    return false;
  }
  return true;
}

// Prints nothing when the status-text object cannot be created, and a fixed line when the text
// lookup fails.
void WmiAdapterManager::ReportWmiError(HRESULT result) {
  IWbemStatusCodeText* status = NULL;
  HRESULT created = CoCreateInstance(CLSID_WbemStatusCodeText, NULL, CLSCTX_INPROC_SERVER, IID_IWbemStatusCodeText,
                                     reinterpret_cast<LPVOID*>(&status));
  if (created != S_OK) return;
  BSTR text = NULL;
  HRESULT found = status->GetErrorCodeText(result, 0, 0, &text);
  std::string line = FAILED(found) ? std::string("Get last error failed") : ToAnsi(text ? text : L"");
  std::printf("WMI Error:%s\n", line.c_str());
  status->Release();
  SysFreeString(text);
}

// The input object is spawned from the Win32_NetworkAdapterConfiguration method signature, so only
// that class's methods fit. Each VARIANT is put as given and stays owned by the caller. The output
// stays in outParams_ until the next call or destruction. The result is true when ExecMethod
// succeeds, whatever ReturnValue the method reports.
bool WmiAdapterManager::CallWithParameters(const wchar_t* path, const wchar_t* method,
                                           const std::vector<std::pair<const wchar_t*, VARIANT*>>& parameters) {
  if (!PrepareMethod(kConfigurationClass, method, true)) return false;
  ReleaseField(&inParams_);
  // A null signature is reported as invalid parameters rather than used.
  lastResult_ = inSignature_ ? inSignature_->SpawnInstance(0, &inParams_)
                             : static_cast<HRESULT>(WBEM_E_INVALID_METHOD_PARAMETERS);
  if (FAILED(lastResult_)) {
    inParams_ = NULL;
    ReportWmiError(lastResult_);
    return false;
  }
  for (const auto& parameter : parameters) {
    lastResult_ = inParams_->Put(parameter.first, 0, parameter.second, 0);
    if (FAILED(lastResult_)) {
      ReportWmiError(lastResult_);
      return false;
    }
  }
  ReleaseField(&outParams_);
  lastResult_ = services_->ExecMethod(Bstr(path), Bstr(method), 0, NULL, inParams_, &outParams_, NULL);
  if (FAILED(lastResult_)) {
    outParams_ = NULL;
    ReportWmiError(lastResult_);
    return false;
  }
  return true;
}

// Stores the Index of the first adapter that has a MAC address and whose Description matches a
// hosted-network name; index is left unchanged when none matches. Each adapter is released before
// the next is fetched, and the loop stops at the first match.
bool WmiAdapterManager::FindHostedNetworkAdapter(int32_t* index) {
  IEnumWbemClassObject* adapters = QueryAdapters();
  bool found = false;
  while (adapters && !found) {
    IWbemClassObject* adapter = NULL;
    ULONG returned = 0;
    lastResult_ = adapters->Next(WBEM_INFINITE, 1, &adapter, &returned);
    if (returned == 0 || !adapter) break;
    VARIANT mac = EmptyVariant();
    VARIANT description = EmptyVariant();
    VARIANT adapterIndex = EmptyVariant();
    adapter->Get(L"MACAddress", 0, &mac, NULL, NULL);
    adapter->Get(L"Description", 0, &description, NULL, NULL);
    lastResult_ = adapter->Get(L"Index", 0, &adapterIndex, NULL, NULL);
    if (mac.vt != VT_NULL && description.vt == VT_BSTR) {
      std::string text = ToAnsi(description.bstrVal ? description.bstrVal : L"");
      for (const char* name : kHostedNetworkDescriptions) {
        // Compared on all characters of the name but its last.
        if (std::strncmp(text.c_str(), name, std::strlen(name) - 1) == 0) found = true;
      }
      if (found) *index = static_cast<int32_t>(adapterIndex.lVal);
    }
    VariantClear(&mac);
    VariantClear(&description);
    VariantClear(&adapterIndex);
    adapter->Release();
  }
  if (adapters) adapters->Release();
  return found;
}

// Finds the hosted-network adapter, releases its DHCP lease, then calls EnableStatic with
// one-element address and mask arrays. Returns false at the first step that fails.
bool WmiAdapterManager::SetStaticAddress(const std::wstring& address, const std::wstring& mask,
                                         const std::wstring& gateway) {
  (void)gateway;
  if (!Connect()) return false;
  int32_t index = 0;
  if (!FindHostedNetworkAdapter(&index)) return false;
  std::wstring path = ObjectPath("Win32_NetworkAdapterConfiguration.index='%d'", index);
  std::printf("%s\n", ToAnsi(path.c_str()).c_str());
  lastResult_ = services_->ExecMethod(Bstr(path.c_str()), Bstr(L"ReleaseDHCPLease"), 0, NULL, NULL, NULL, NULL);
  if (FAILED(lastResult_)) {
    ReportWmiError(lastResult_);
    ReportWmiError(lastResult_);
    return false;
  }
  VARIANT addresses = MakeStringArrayVariant(address);
  VARIANT masks = MakeStringArrayVariant(mask);
  // CallWithParameters leaves the VARIANTs to the caller, so they are cleared here whether or not
  // it succeeded.
  bool done = CallWithParameters(path.c_str(), L"EnableStatic", {{L"IPAddress", &addresses}, {L"SubnetMask", &masks}});
  VariantClear(&addresses);
  VariantClear(&masks);
  return done;
}

// Passes first and second, in that search order, as a two-element BSTR array. When the array
// cannot be created, the parameter stays VT_EMPTY.
bool WmiAdapterManager::SetDnsServers(const std::wstring& first, const std::wstring& second) {
  if (!Connect()) return false;
  VARIANT servers = EmptyVariant();
  SAFEARRAY* list = SafeArrayCreateVector(VT_BSTR, 0, 2);
  if (list) {
    const std::wstring* texts[] = {&first, &second};
    for (LONG i = 0; i < 2; ++i) {
      BSTR text = SysAllocString(texts[i]->c_str());
      // SafeArrayPutElement stores its own copy of a BSTR, so the temporary is freed straight
      // after.
      SafeArrayPutElement(list, &i, text);
      SysFreeString(text);
    }
    servers.vt = VT_ARRAY | VT_BSTR;
    servers.parray = list;
  }
  bool done = CallWithParameters(L"Win32_NetworkAdapterConfiguration.index='7'", L"SetDNSServerSearchOrder",
                                 {{L"DNSServerSearchOrder", &servers}});
  VariantClear(&servers);
  return done;
}

bool WmiAdapterManager::SetStaticAddressAndDns(const std::wstring& address, const std::wstring& mask,
                                               const std::wstring& gateway, const std::wstring& firstDns,
                                               const std::wstring& secondDns) {
  // The DNS servers are set only after the static address has been set.
  return SetStaticAddress(address, mask, gateway) && SetDnsServers(firstDns, secondDns);
}

// A bound of {1, 0} means one element with lower bound 0, so text sits at index 0. That is the
// form EnableStatic takes for its lists. The result is VT_EMPTY when the array cannot be created,
// and the caller clears it with VariantClear.
VARIANT WmiAdapterManager::MakeStringArrayVariant(const std::wstring& text) {
  VARIANT value = EmptyVariant();
  SAFEARRAYBOUND bound = {1, 0};
  SAFEARRAY* list = SafeArrayCreate(VT_BSTR, 1, &bound);
  if (!list) return value;
  LONG first = 0;
  BSTR copy = SysAllocString(text.c_str());
  SafeArrayPutElement(list, &first, copy);
  SysFreeString(copy);
  value.vt = VT_ARRAY | VT_BSTR;
  value.parray = list;
  return value;
}

// Replaces any existing manager, then connects. The new manager stays in place even when Connect
// fails, and its later calls try to connect again.
bool CreateAdapterManager() {
  delete g_adapterManager;
  g_adapterManager = new WmiAdapterManager();
  return g_adapterManager->Connect();
}

// False when no manager has been created.
bool EnableAdapters(std::vector<int32_t> ids, int32_t enabled) {
  return g_adapterManager && g_adapterManager->EnableAdapters(ids, enabled);
}

void ReleaseAdapterManager() {
  delete g_adapterManager;
  g_adapterManager = nullptr;
}

// Gives the hosted-network adapter the fixed address and subnet mask written here; false when no
// manager exists.
bool SetHostedNetworkAddress() {
  return g_adapterManager && g_adapterManager->SetStaticAddress(L"192.168.137.25", L"255.255.255.0", L"0.0.0.0");
}
