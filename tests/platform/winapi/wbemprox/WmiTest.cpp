// WMI over the machine's network adapters: connection, queries, objects and method calls.
#include <windows.h>
#include <objbase.h>
#include <wbemidl.h>

#include <machine/NetworkAdapters.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComRef.h"
#include "TempMachine.h"

namespace {

using machine::NetworkAdapter;
using test_support::Ref;
using test_support::Text;

// COM is started multithreaded and a locator is created for each test, but services_ is filled
// only by Connect. The Table helpers read and change the machine's adapter table directly, so each
// test can compare what WMI reports with what the machine holds.
class WmiTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, NULL, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator_.any()),
              S_OK);
  }
  // The interfaces are released before CoUninitialize, because a COM pointer released after it
  // would call into an apartment that no longer exists.
  void TearDown() override {
    services_.reset();
    locator_.reset();
    CoUninitialize();
  }

  // An ASSERT inside a void helper ends only the helper, so a test that calls Connect goes on even
  // if it fails.
  void Connect() {
    ASSERT_EQ(locator_->ConnectServer(Text(L"ROOT\\CIMV2"), NULL, NULL, NULL, 0, NULL, NULL, services_.out()), S_OK);
  }

  // Built afresh from the machine's directory on every call, so Adapter reads the state as it
  // stands at that moment, including changes made through WMI.
  machine::NetworkAdapterTable Table() const { return machine::NetworkAdapterTable(machine_.Directory()); }
  // The index must be in the table, since Find's result is dereferenced without a check.
  NetworkAdapter Adapter(uint32_t index) const { return *Table().Read().Find(index); }
  void Change(uint32_t index, const std::function<void(NetworkAdapter&)>& change) const {
    Table().Update([&](machine::NetworkAdapterState& state) { change(*state.Find(index)); });
  }
  // failingCalls is keyed by "Interface::Method". The next call of that name returns hr, as the
  // ConnectServer case shows by getting a null result.
  void FailCall(const char* call, HRESULT hr) const {
    Table().Update([&](machine::NetworkAdapterState& state) { state.failingCalls[call] = hr; });
  }

  // Forward-only is why such an enumerator refuses Reset. Return-immediately hands back the
  // enumerator before any object is fetched.
  HRESULT ExecQuery(const wchar_t* language, const wchar_t* query, Ref<IEnumWbemClassObject>& result) {
    return services_->ExecQuery(Text(language), Text(query), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                NULL, result.out());
  }

  // The values of one property over every object the enumerator still has.
  static std::vector<std::wstring> Texts(IEnumWbemClassObject* objects, const wchar_t* property) {
    // Fetches one object per Next. The end is returned == 0 together with WBEM_S_FALSE, and any
    // other status at the end is a failure.
    std::vector<std::wstring> texts;
    for (;;) {
      Ref<IWbemClassObject> object;
      ULONG returned = 0;
      HRESULT hr = objects->Next(WBEM_INFINITE, 1, object.out(), &returned);
      if (returned == 0) {
        EXPECT_EQ(hr, WBEM_S_FALSE);
        break;
      }
      EXPECT_EQ(hr, WBEM_S_NO_ERROR);
      texts.push_back(Property(object.get(), property));
    }
    return texts;
  }

  // A property as text: "null", a number, "true"/"false", a text, or texts joined by ','.
  static std::wstring Property(IWbemClassObject* object, const wchar_t* name) {
    // A Get that fails gives "failed". A VARIANT type not handled below gives an empty string.
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = object->Get(name, 0, &value, NULL, NULL);
    if (FAILED(hr)) return L"failed";
    std::wstring text;
    if (value.vt == VT_NULL) text = L"null";
    if (value.vt == VT_I4) text = std::to_wstring(value.lVal);
    if (value.vt == VT_BOOL) text = value.boolVal ? L"true" : L"false";
    if (value.vt == VT_BSTR) text = value.bstrVal;
    if (value.vt == (VT_ARRAY | VT_BSTR)) {
      LONG upper = -1;
      // upper stays -1 if the bound cannot be read, so the loop then adds nothing.
      SafeArrayGetUBound(value.parray, 1, &upper);
      for (LONG i = 0; i <= upper; ++i) {
        BSTR item = nullptr;
        SafeArrayGetElement(value.parray, &i, &item);
        text += (i ? L"," : L"") + std::wstring(item);
        // SafeArrayGetElement hands back a copy of the BSTR, so each copy is freed here.
        SysFreeString(item);
      }
    }
    VariantClear(&value);
    return text;
  }

  // Genus tells the two kinds apart: 1 for a class, 2 for an instance, as ObjectsByPath checks
  // through __GENUS.
  HRESULT GetObject(const wchar_t* path, Ref<IWbemClassObject>& object) {
    return services_->GetObject(Text(path), 0, NULL, object.out(), NULL);
  }

  // A method call without input parameters; the ReturnValue in *returnValue.
  HRESULT Call(const wchar_t* path, const wchar_t* method, int32_t* returnValue = nullptr,
               IWbemClassObject* in = nullptr) {
    // out stays empty when the call fails. std::stoi expects ReturnValue to be a number, so it is
    // read only when a return value is wanted and the call succeeded.
    Ref<IWbemClassObject> out;
    HRESULT hr = services_->ExecMethod(Text(path), Text(method), 0, NULL, in, out.out(), NULL);
    if (SUCCEEDED(hr) && returnValue) *returnValue = std::stoi(Property(out.get(), L"ReturnValue"));
    return hr;
  }

  // Input parameters of a configuration method, each a list of texts.
  void InParameters(const wchar_t* method, const std::vector<std::pair<const wchar_t*, std::vector<std::wstring>>>& lists,
                    Ref<IWbemClassObject>& in) {
    // The input signature comes from the configuration class's method definition. An instance
    // spawned from it gets each list as a BSTR array.
    Ref<IWbemClassObject> configuration, signature;
    ASSERT_EQ(GetObject(L"Win32_NetworkAdapterConfiguration", configuration), S_OK);
    ASSERT_EQ(configuration->GetMethod(method, 0, signature.out(), NULL), S_OK);
    ASSERT_NE(signature.get(), nullptr);
    ASSERT_EQ(signature->SpawnInstance(0, in.out()), S_OK);
    for (const auto& list : lists) {
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_ARRAY | VT_BSTR;
      // A zero-based vector whose size is the list's length; an empty list gives an empty array.
      value.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(list.second.size()));
      for (LONG i = 0; i < static_cast<LONG>(list.second.size()); ++i) {
        Text item(list.second[i].c_str());
        // SafeArrayPutElement copies the BSTR, so the array's strings outlive item, which is freed
        // at the end of each pass.
        SafeArrayPutElement(value.parray, &i, item);
      }
      EXPECT_EQ(in->Put(list.first, 0, &value, 0), S_OK);
      // Put has taken its own copy, so clearing here frees the array and every string in it.
      VariantClear(&value);
    }
  }

  Ref<IWbemLocator> locator_;
  Ref<IWbemServices> services_;
};

// The namespace matches case-insensitively, including with the local "\\.\" prefix. A user name is
// refused for a local connection, and so is a flag outside those accepted.
TEST_F(WmiTest, ConnectionNamespacesAndArguments) {
  struct Case {
    const wchar_t* resource;
    const wchar_t* user;
    long flags;
    HRESULT expected;
  } cases[] = {
      {L"ROOT\\CIMV2", NULL, 0, S_OK},
      {L"root\\cimv2", NULL, WBEM_FLAG_CONNECT_USE_MAX_WAIT, S_OK},
      {L"\\\\.\\root\\CIMV2", NULL, 0, S_OK},
      {L"ROOT\\DEFAULT", NULL, 0, WBEM_E_INVALID_NAMESPACE},
      {L"ROOT\\CIMV2\\X", NULL, 0, WBEM_E_INVALID_NAMESPACE},
      {L"", NULL, 0, WBEM_E_INVALID_NAMESPACE},
      {L"ROOT\\CIMV2", L"someone", 0, WBEM_E_LOCAL_CREDENTIALS},
      {L"ROOT\\CIMV2", NULL, 0x4000, WBEM_E_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    Ref<IWbemServices> services;
    EXPECT_EQ(locator_->ConnectServer(Text(c.resource), c.user ? Text(c.user) : Text(), NULL, NULL, c.flags, NULL, NULL,
                                      services.out()),
              c.expected)
        << std::string(c.resource, c.resource + wcslen(c.resource));
    // An interface comes back exactly when the connection succeeds.
    EXPECT_EQ(services.get() != nullptr, SUCCEEDED(c.expected));
  }
  // A null output pointer is refused rather than written through.
  EXPECT_EQ(locator_->ConnectServer(Text(L"ROOT\\CIMV2"), NULL, NULL, NULL, 0, NULL, NULL, NULL),
            WBEM_E_INVALID_PARAMETER);

  // The forced failure reaches the caller unchanged and leaves the output null.
  FailCall("IWbemLocator::ConnectServer", WBEM_E_ACCESS_DENIED);
  Ref<IWbemServices> refused;
  EXPECT_EQ(locator_->ConnectServer(Text(L"ROOT\\CIMV2"), NULL, NULL, NULL, 0, NULL, NULL, refused.out()),
            WBEM_E_ACCESS_DENIED);
  EXPECT_EQ(refused.get(), nullptr);
}

// Only "SELECT *" of a whole class is accepted. Keywords and class names match case-insensitively,
// and the surrounding spaces are ignored. A property list, a WHERE clause, a missing class name
// and an empty query are all invalid queries. An unknown class and another language each fail with
// their own code.
TEST_F(WmiTest, QueriesSelectAllOfAClassAndNothingElse) {
  Connect();
  struct Case {
    const wchar_t* language;
    const wchar_t* query;
    HRESULT expected;
  } cases[] = {
      {L"WQL", L"SELECT * FROM Win32_NetworkAdapter", S_OK},
      {L"wql", L"  select *  from win32_networkadapter ", S_OK},
      {L"WQL", L"SELECT * FROM Win32_NetworkAdapterConfiguration", S_OK},
      {L"WQL", L"SELECT Index FROM Win32_NetworkAdapter", WBEM_E_INVALID_QUERY},
      {L"WQL", L"SELECT * FROM Win32_NetworkAdapter WHERE Index = 7", WBEM_E_INVALID_QUERY},
      {L"WQL", L"SELECT * FROM", WBEM_E_INVALID_QUERY},
      {L"WQL", L"", WBEM_E_INVALID_QUERY},
      {L"WQL", L"SELECT * FROM Win32_Process", WBEM_E_INVALID_CLASS},
      {L"SQL", L"SELECT * FROM Win32_NetworkAdapter", WBEM_E_INVALID_QUERY_TYPE},
  };
  for (const Case& c : cases) {
    Ref<IEnumWbemClassObject> result;
    EXPECT_EQ(ExecQuery(c.language, c.query, result), c.expected)
        << std::string(c.query, c.query + wcslen(c.query));
    EXPECT_EQ(result.get() != nullptr, SUCCEEDED(c.expected));
  }
}

TEST_F(WmiTest, AdaptersAndConfigurationsShowTheMachine) {
  // Added before Connect, so the query sees it. Its description is never set and comes back
  // "null", as the last of the three adapters.
  NetworkAdapter hidden;
  hidden.index = 3;
  hidden.connectionId = L"Tunnel";
  hidden.netEnabled = false;
  hidden.dhcpEnabled = false;
  Table().Update([&](machine::NetworkAdapterState& state) { state.adapters.push_back(hidden); });
  Connect();

  Ref<IEnumWbemClassObject> adapters;
  ASSERT_EQ(ExecQuery(L"WQL", L"SELECT * FROM Win32_NetworkAdapter", adapters), S_OK);
  Ref<IWbemClassObject> first;
  ULONG returned = 0;
  ASSERT_EQ(adapters->Next(WBEM_INFINITE, 1, first.out(), &returned), WBEM_S_NO_ERROR);
  ASSERT_EQ(returned, 1u);
  // The key is the index shown as text, and the adapter with index 7 comes first.
  EXPECT_EQ(Property(first.get(), L"DeviceID"), L"7");
  // Property names match case-insensitively.
  EXPECT_EQ(Property(first.get(), L"index"), L"7");
  EXPECT_EQ(Property(first.get(), L"Description"), L"Gigabit Ethernet Adapter");
  EXPECT_EQ(Property(first.get(), L"NetConnectionID"), L"Ethernet");
  EXPECT_EQ(Property(first.get(), L"NetEnabled"), L"true");
  EXPECT_EQ(Property(first.get(), L"__CLASS"), L"Win32_NetworkAdapter");
  EXPECT_EQ(Property(first.get(), L"__RELPATH"), L"Win32_NetworkAdapter.DeviceID=\"7\"");
  EXPECT_EQ(Property(first.get(), L"NoSuchProperty"), L"failed");
  CIMTYPE type = 0;
  // The CIM type is reported as unsigned 32-bit, even though the value reads back as a VT_I4
  // number.
  EXPECT_EQ(first->Get(L"Index", 0, NULL, &type, NULL), S_OK);
  EXPECT_EQ(type, CIM_UINT32);
  // Any nonzero flags to Get are refused.
  EXPECT_EQ(first->Get(L"Index", 1, NULL, NULL, NULL), WBEM_E_INVALID_PARAMETER);
  // The rest, then nothing more; a forward-only enumerator cannot start again.
  EXPECT_EQ(Texts(adapters.get(), L"Description"), (std::vector<std::wstring>{L"Wireless LAN Adapter", L"null"}));
  EXPECT_EQ(adapters->Reset(), WBEM_E_INVALID_OPERATION);
  // A null output array is refused.
  EXPECT_EQ(adapters->Next(WBEM_INFINITE, 1, NULL, &returned), WBEM_E_INVALID_PARAMETER);
  // The only negative timeout accepted is WBEM_INFINITE, which is -1 as a long, so -2 is refused.
  EXPECT_EQ(adapters->Next(-2, 1, first.out(), &returned), WBEM_E_INVALID_PARAMETER);

  Ref<IEnumWbemClassObject> configurations;
  ASSERT_EQ(ExecQuery(L"WQL", L"SELECT * FROM Win32_NetworkAdapterConfiguration", configurations), S_OK);
  IWbemClassObject* all[4] = {};
  // Asking for 4 with a timeout of 0 returns the 3 objects there are, and WBEM_S_FALSE reports the
  // shortfall.
  ASSERT_EQ(configurations->Next(0, 4, all, &returned), WBEM_S_FALSE);
  ASSERT_EQ(returned, 3u);
  EXPECT_EQ(Property(all[0], L"IPAddress"), L"192.168.1.100");
  EXPECT_EQ(Property(all[0], L"IPSubnet"), L"255.255.255.0");
  EXPECT_EQ(Property(all[0], L"DNSServerSearchOrder"), L"192.168.1.1");
  EXPECT_EQ(Property(all[0], L"DHCPEnabled"), L"true");
  EXPECT_EQ(Property(all[0], L"IPEnabled"), L"true");
  // The third configuration belongs to the added adapter, which has no addresses.
  EXPECT_EQ(Property(all[2], L"IPAddress"), L"null");
  EXPECT_EQ(Property(all[2], L"MACAddress"), L"null");
  // These raw pointers are not held by Ref, so each returned object is released here.
  for (ULONG i = 0; i < returned; ++i) all[i]->Release();
}

// Key values may be quoted with ' or ", and the DeviceID comparison is textual, so '07' finds
// nothing. The configuration's Index key takes a quoted or a bare number. An unknown class with no
// key is not found, but with a key it is an invalid class. A wrong key name or broken quoting is
// an invalid path.
TEST_F(WmiTest, ObjectsByPath) {
  Connect();
  struct Case {
    const wchar_t* path;
    HRESULT expected;
    const wchar_t* genus;  // of the object found
  } cases[] = {
      {L"Win32_NetworkAdapter", S_OK, L"1"},
      {L"win32_networkadapter", S_OK, L"1"},
      {L"Win32_NetworkAdapter.DeviceID='12'", S_OK, L"2"},
      {L"Win32_NetworkAdapter.deviceid=\"12\"", S_OK, L"2"},
      {L"\\\\.\\root\\cimv2:Win32_NetworkAdapter.DeviceID='12'", S_OK, L"2"},
      {L"Win32_NetworkAdapterConfiguration.index='7'", S_OK, L"2"},
      {L"Win32_NetworkAdapterConfiguration.Index=7", S_OK, L"2"},
      {L"Win32_NetworkAdapter.DeviceID='99'", WBEM_E_NOT_FOUND, nullptr},
      {L"Win32_NetworkAdapter.DeviceID='07'", WBEM_E_NOT_FOUND, nullptr},
      {L"Win32_NoSuchClass", WBEM_E_NOT_FOUND, nullptr},
      {L"Win32_NoSuchClass.Index=1", WBEM_E_INVALID_CLASS, nullptr},
      {L"Win32_NetworkAdapter.Index=7", WBEM_E_INVALID_OBJECT_PATH, nullptr},
      {L"Win32_NetworkAdapter.DeviceID=", WBEM_E_INVALID_OBJECT_PATH, nullptr},
      {L"Win32_NetworkAdapter.DeviceID='7", WBEM_E_INVALID_OBJECT_PATH, nullptr},
      {L"Win32_NetworkAdapter.DeviceID='7' x", WBEM_E_INVALID_OBJECT_PATH, nullptr},
      {L"", WBEM_E_INVALID_OBJECT_PATH, nullptr},
      {L"root\\default:Win32_NetworkAdapter", WBEM_E_INVALID_NAMESPACE, nullptr},
  };
  for (const Case& c : cases) {
    std::string label(c.path, c.path + wcslen(c.path));
    Ref<IWbemClassObject> object;
    EXPECT_EQ(GetObject(c.path, object), c.expected) << label;
    // A path that fails must leave no object behind.
    if (c.genus) {
      EXPECT_EQ(Property(object.get(), L"__GENUS"), c.genus) << label;
    } else {
      EXPECT_EQ(object.get(), nullptr) << label;
    }
  }
}

TEST_F(WmiTest, MethodDefinitionsAndParameterObjects) {
  Connect();
  Ref<IWbemClassObject> adapterClass, configuration, instance;
  ASSERT_EQ(GetObject(L"Win32_NetworkAdapter", adapterClass), S_OK);
  Ref<IWbemClassObject> in, out;
  // Method names match case-insensitively. Disable has no input signature, and its output
  // signature holds only an unset ReturnValue.
  ASSERT_EQ(adapterClass->GetMethod(L"disable", 0, in.out(), out.out()), S_OK);
  EXPECT_EQ(in.get(), nullptr);  // no input parameters
  ASSERT_NE(out.get(), nullptr);
  EXPECT_EQ(Property(out.get(), L"ReturnValue"), L"null");
  EXPECT_EQ(adapterClass->GetMethod(L"Enable", 0, NULL, NULL), S_OK);
  EXPECT_EQ(adapterClass->GetMethod(L"Reset", 0, NULL, NULL), WBEM_E_NOT_FOUND);
  ASSERT_EQ(GetObject(L"Win32_NetworkAdapter.DeviceID='7'", instance), S_OK);
  // Method definitions come from the class. Asking an instance for one is an illegal operation.
  EXPECT_EQ(instance->GetMethod(L"Enable", 0, NULL, NULL), WBEM_E_ILLEGAL_OPERATION);

  ASSERT_EQ(GetObject(L"Win32_NetworkAdapterConfiguration", configuration), S_OK);
  ASSERT_EQ(configuration->GetMethod(L"EnableStatic", 0, in.out(), NULL), S_OK);
  ASSERT_NE(in.get(), nullptr);
  Ref<IWbemClassObject> parameters;
  ASSERT_EQ(in->SpawnInstance(0, parameters.out()), S_OK);
  EXPECT_EQ(Property(parameters.get(), L"IPAddress"), L"null");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 1;
  // Put checks the value's type against the signature, refuses names it does not define, and
  // refuses system properties as read-only.
  EXPECT_EQ(parameters->Put(L"IPAddress", 0, &number, 0), WBEM_E_TYPE_MISMATCH);
  EXPECT_EQ(parameters->Put(L"Gateway", 0, &number, 0), WBEM_E_NOT_FOUND);
  EXPECT_EQ(parameters->Put(L"__CLASS", 0, &number, 0), WBEM_E_READ_ONLY);
  // A null value is accepted and leaves the property unset.
  EXPECT_EQ(parameters->Put(L"IPAddress", 0, NULL, 0), S_OK);

  FailCall("IWbemClassObject::GetMethod", WBEM_E_FAILED);
  EXPECT_EQ(adapterClass->GetMethod(L"Enable", 0, NULL, NULL), WBEM_E_FAILED);
}

TEST_F(WmiTest, EnableAndDisableChangeTheMachine) {
  // Changed before Connect. Adapter 12 runs Disable but reports 5 and stays enabled, and its
  // Enable is refused outright as not supported.
  Change(12, [](NetworkAdapter& a) {
    a.enableSupported = false;
    a.disableReturn = 5;  // the method runs and reports a failure
  });
  Connect();
  int32_t returnValue = -1;
  EXPECT_EQ(Call(L"Win32_NetworkAdapter.DeviceID='7'", L"Disable", &returnValue), S_OK);
  EXPECT_EQ(returnValue, 0);
  // The machine's table changes as soon as the call returns.
  EXPECT_FALSE(Adapter(7).netEnabled);
  // Another connection sees it at once.
  Ref<IWbemClassObject> seen;
  ASSERT_EQ(GetObject(L"Win32_NetworkAdapter.DeviceID='7'", seen), S_OK);
  EXPECT_EQ(Property(seen.get(), L"NetEnabled"), L"false");
  EXPECT_EQ(Call(L"Win32_NetworkAdapter.DeviceID=\"7\"", L"enable", &returnValue), S_OK);
  EXPECT_TRUE(Adapter(7).netEnabled);
  EXPECT_EQ(Call(L"Win32_NetworkAdapter.DeviceID='7'", L"Disable"), S_OK);  // no output wanted
  EXPECT_FALSE(Adapter(7).netEnabled);

  EXPECT_EQ(Call(L"Win32_NetworkAdapter.DeviceID='12'", L"Disable", &returnValue), S_OK);
  EXPECT_EQ(returnValue, 5);
  EXPECT_TRUE(Adapter(12).netEnabled);
  // An unsupported method fails at the HRESULT level rather than through a ReturnValue.
  EXPECT_EQ(Call(L"Win32_NetworkAdapter.DeviceID='12'", L"Enable"), WBEM_E_NOT_SUPPORTED);

  struct Case {
    const wchar_t* path;
    const wchar_t* method;
    HRESULT expected;
  } refused[] = {
      {L"Win32_NetworkAdapter.DeviceID='99'", L"Disable", WBEM_E_NOT_FOUND},
      {L"Win32_NetworkAdapter.DeviceID='7'", L"Reset", WBEM_E_INVALID_METHOD},
      {L"Win32_NetworkAdapter", L"Disable", WBEM_E_INVALID_OBJECT_PATH},
      {L"Win32_Nothing.DeviceID='7'", L"Disable", WBEM_E_INVALID_CLASS},
      {L"Win32_NetworkAdapter.DeviceID=", L"Disable", WBEM_E_INVALID_OBJECT_PATH},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(Call(c.path, c.method), c.expected) << std::string(c.path, c.path + wcslen(c.path));
  }
  // A null object path is refused.
  EXPECT_EQ(services_->ExecMethod(NULL, Text(L"Disable"), 0, NULL, NULL, NULL, NULL), WBEM_E_INVALID_PARAMETER);

  // The forced failure leaves adapter 7 as the last Disable left it.
  FailCall("IWbemServices::ExecMethod", WBEM_E_ACCESS_DENIED);
  EXPECT_EQ(Call(L"Win32_NetworkAdapter.DeviceID='7'", L"Enable"), WBEM_E_ACCESS_DENIED);
  EXPECT_FALSE(Adapter(7).netEnabled);
}

TEST_F(WmiTest, ConfigurationMethodsWithInputParameters) {
  Connect();
  const wchar_t* wired = L"Win32_NetworkAdapterConfiguration.index='7'";
  int32_t returnValue = -1;
  Ref<IWbemClassObject> in;
  // A successful EnableStatic replaces the address list and turns DHCP off.
  InParameters(L"EnableStatic", {{L"IPAddress", {L"192.168.137.25"}}, {L"SubnetMask", {L"255.255.255.0"}}}, in);
  EXPECT_EQ(Call(wired, L"EnableStatic", &returnValue, in.get()), S_OK);
  EXPECT_EQ(returnValue, 0);
  NetworkAdapter changed = Adapter(7);
  EXPECT_EQ(changed.ipAddresses, std::vector<std::wstring>{L"192.168.137.25"});
  EXPECT_EQ(changed.ipSubnets, std::vector<std::wstring>{L"255.255.255.0"});
  EXPECT_FALSE(changed.dhcpEnabled);

  InParameters(L"EnableStatic", {{L"IPAddress", {L"192.168.137.999"}}, {L"SubnetMask", {L"255.255.255.0"}}}, in);
  EXPECT_EQ(Call(wired, L"EnableStatic", &returnValue, in.get()), S_OK);
  // A 999 octet is reported through ReturnValue as 70, and a mask that is not an address as 66.
  // Either way the call itself still succeeds.
  EXPECT_EQ(returnValue, 70);
  InParameters(L"EnableStatic", {{L"IPAddress", {L"10.0.0.1"}}, {L"SubnetMask", {L"mask"}}}, in);
  EXPECT_EQ(Call(wired, L"EnableStatic", &returnValue, in.get()), S_OK);
  EXPECT_EQ(returnValue, 66);
  InParameters(L"EnableStatic", {{L"IPAddress", {L"10.0.0.1"}}}, in);
  // A missing SubnetMask, or no input object at all, fails the call. The next check shows the
  // earlier address is kept.
  EXPECT_EQ(Call(wired, L"EnableStatic", &returnValue, in.get()), WBEM_E_INVALID_METHOD_PARAMETERS);
  EXPECT_EQ(Call(wired, L"EnableStatic", &returnValue), WBEM_E_INVALID_METHOD_PARAMETERS);
  EXPECT_EQ(Adapter(7).ipAddresses, std::vector<std::wstring>{L"192.168.137.25"});

  InParameters(L"SetDNSServerSearchOrder", {{L"DNSServerSearchOrder", {L"8.8.4.4", L"1.0.0.1"}}}, in);
  EXPECT_EQ(Call(wired, L"SetDNSServerSearchOrder", &returnValue, in.get()), S_OK);
  EXPECT_EQ(returnValue, 0);
  // The servers are stored in the order given.
  EXPECT_EQ(Adapter(7).dnsServers, (std::vector<std::wstring>{L"8.8.4.4", L"1.0.0.1"}));

  // A reported failure leaves the configuration as it was.
  Change(12, [](NetworkAdapter& a) { a.releaseDhcpLeaseReturn = 83; });
  // Adapter 7 is put on DHCP so that its lease release succeeds, and the release then clears its
  // addresses.
  Change(7, [](NetworkAdapter& a) { a.dhcpEnabled = true; });
  EXPECT_EQ(Call(L"Win32_NetworkAdapterConfiguration.Index=12", L"ReleaseDHCPLease", &returnValue), S_OK);
  EXPECT_EQ(returnValue, 83);
  EXPECT_EQ(Call(wired, L"ReleaseDHCPLease", &returnValue), S_OK);
  EXPECT_EQ(returnValue, 0);
  EXPECT_TRUE(Adapter(7).ipAddresses.empty());
}

}  // namespace
