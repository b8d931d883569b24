// The WMI adapter manager over the machine's adapters: switching, failures, the unused
// address and DNS operations, and what it prints.
#include <windows.h>

#include <machine/NetworkAdapters.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TempMachine.h"
#include "WmiAdapterManager.h"

namespace {

using machine::NetworkAdapter;

// The object path printed for each described adapter the enumeration reaches; 7 and 12 are the
// wired and wireless adapters these tests switch.
const char kWiredPath[] = "Win32_NetworkAdapter.DeviceID='7'\n";
const char kWirelessPath[] = "Win32_NetworkAdapter.DeviceID='12'\n";

// Every helper edits the adapter table in the machine directory; the manager's WMI calls act on
// the same table, so tests arrange state and check results through it.
class WmiAdapterManagerTest : public test_support::MachineTest {
 protected:
  void SetUp() override {
    NetworkAdapter undescribed;  // listed among the adapters, never switched
    undescribed.index = 3;
    // Adapter 3 has no description, which is why it is never printed or switched.
    Table().Update([&](machine::NetworkAdapterState& state) { state.adapters.push_back(undescribed); });
  }

  machine::NetworkAdapterTable Table() const { return machine::NetworkAdapterTable(machine_.Directory()); }
  // Reads the table afresh on each call; the index must exist, since Find's result is
  // dereferenced.
  NetworkAdapter Adapter(uint32_t index) const { return *Table().Read().Find(index); }
  void Change(uint32_t index, const std::function<void(NetworkAdapter&)>& change) const {
    Table().Update([&](machine::NetworkAdapterState& state) { change(*state.Find(index)); });
  }
  void SetEnabled(bool enabled) const {
    Table().Update([&](machine::NetworkAdapterState& state) {
      for (NetworkAdapter& adapter : state.adapters) adapter.netEnabled = enabled;
    });
  }
  // Makes the named call fail with hr from now on; S_OK removes the entry, so each loop ends by
  // restoring the call for the next case.
  void FailCall(const char* call, HRESULT hr) const {
    Table().Update([&](machine::NetworkAdapterState& state) {
      if (hr == S_OK) {
        state.failingCalls.erase(call);
      } else {
        state.failingCalls[call] = hr;
      }
    });
  }
  // withMac decides whether the adapter gets a MAC address; the address tests show only an adapter
  // with one receives the fixed address.
  void AddAdapter(uint32_t index, const wchar_t* description, bool withMac) const {
    NetworkAdapter adapter;
    adapter.index = index;
    adapter.description = description;
    if (withMac) adapter.macAddress = L"02:00:00:00:00:14";
    Table().Update([&](machine::NetworkAdapterState& state) { state.adapters.push_back(adapter); });
  }

  // What body printed to the standard output.
  static std::string Printed(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
  }

  // A fresh manager per test; it need not be connected first, since EnableAdapters connects on its
  // own when no connection exists yet.
  WmiAdapterManager manager_;
};

// The result is true when any listed adapter was switched; a repeated id acts once, every nonzero
// enabled value (1, 2, -1) enables, and adapter 3, having no description, is never switched even
// when listed.
TEST_F(WmiAdapterManagerTest, SwitchesTheListedAdaptersOnce) {
  struct Case {
    const char* label;
    std::vector<int32_t> ids;
    int32_t enabled;
    bool startEnabled;
    bool result;
    bool wired, wireless, undescribed;  // NetEnabled afterwards
    std::string printed;
  } cases[] = {
      {"no ids", {}, 0, true, false, true, true, true, ""},
      {"unknown id", {99}, 0, true, false, true, true, true, std::string(kWiredPath) + kWirelessPath},
      {"id twice", {7, 7}, 0, true, true, false, true, true, std::string(kWiredPath) + kWirelessPath},
      {"both", {12, 7}, 0, true, true, false, false, true, std::string(kWiredPath) + kWirelessPath},
      {"null description", {3}, 0, true, false, true, true, true, std::string(kWiredPath) + kWirelessPath},
      // Once every id is switched the next adapter ends the enumeration.
      {"enabled 1", {7}, 1, false, true, true, false, false, kWiredPath},
      {"enabled 2", {12}, 2, false, true, false, true, false, std::string(kWiredPath) + kWirelessPath},
      {"enabled -1", {7}, -1, false, true, true, false, false, kWiredPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Resets all adapters, since the previous case changed some.
    SetEnabled(c.startEnabled);
    bool result = false;
    std::string printed = Printed([&] { result = manager_.EnableAdapters(c.ids, c.enabled); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(Adapter(7).netEnabled, c.wired);
    EXPECT_EQ(Adapter(12).netEnabled, c.wireless);
    EXPECT_EQ(Adapter(3).netEnabled, c.undescribed);
  }
}

// A call WMI accepted counts as success even when the method returns 5 and the adapter stays
// enabled; an unsupported method makes WMI refuse the call.
TEST_F(WmiAdapterManagerTest, AnAcceptedCallCountsWhateverTheMethodReports) {
  Change(7, [](NetworkAdapter& a) { a.disableReturn = 5; });
  Change(12, [](NetworkAdapter& a) { a.disableSupported = false; });
  EXPECT_TRUE(manager_.EnableAdapters({7}, 0));
  EXPECT_TRUE(Adapter(7).netEnabled);  // the method reported a failure
  // WMI refused the call: that is no success, and it is not reported.
  std::string printed = Printed([&] { EXPECT_FALSE(manager_.EnableAdapters({12}, 0)); });
  EXPECT_EQ(printed.find("WMI Error"), std::string::npos);
}

// A failing GetObject or GetMethod is printed after that adapter's path with its status text, and
// enumeration goes on to the next adapter; a code with no known text prints the fallback line.
TEST_F(WmiAdapterManagerTest, PerAdapterFailuresAreReportedAndTheRestGoesOn) {
  struct Case {
    const char* call;
    HRESULT hr;
    const char* line;
  } cases[] = {
      {"IWbemServices::GetObject", WBEM_E_INVALID_CLASS, "WMI Error:Invalid class.\n"},
      {"IWbemClassObject::GetMethod", WBEM_E_INVALID_METHOD, "WMI Error:Invalid method.\n"},
      {"IWbemServices::GetObject", static_cast<HRESULT>(0x8004FFFF), "WMI Error:Get last error failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    FailCall(c.call, c.hr);
    bool result = true;
    std::string printed = Printed([&] { result = manager_.EnableAdapters({7, 12}, 0); });
    EXPECT_FALSE(result);
    // Each adapter's path is followed by its own error line, so both failures are reported.
    EXPECT_EQ(printed, std::string(kWiredPath) + c.line + kWirelessPath + c.line);
    EXPECT_TRUE(Adapter(7).netEnabled);
    FailCall(c.call, S_OK);
  }
  // Without the status texts nothing is printed for a failure.
  FailCall("WbemStatusCodeText", REGDB_E_CLASSNOTREG);
  FailCall("IWbemServices::GetObject", WBEM_E_INVALID_CLASS);
  EXPECT_EQ(Printed([&] { manager_.EnableAdapters({7}, 0); }), kWiredPath);
}

// A failed locator creation or ConnectServer is printed and gives false, and EnableAdapters tries
// the connection again itself, printing the same line; once the failure is removed it connects and
// switches.
TEST_F(WmiAdapterManagerTest, ConnectionFailuresArePrintedAndTriedAgain) {
  struct Case {
    const char* call;
    HRESULT hr;
    std::string line;
  } cases[] = {
      {"WbemLocator", REGDB_E_CLASSNOTREG, "Failed to create IWbemLocator object.\n"},
      {"IWbemLocator::ConnectServer", WBEM_E_ACCESS_DENIED, "Could not connect. Error code=0x-2147217405\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    FailCall(c.call, c.hr);
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(manager_.Connect()); }), c.line);
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(manager_.EnableAdapters({7}, 0)); }), c.line);
    FailCall(c.call, S_OK);
  }
  EXPECT_TRUE(manager_.EnableAdapters({7}, 0));
  EXPECT_FALSE(Adapter(7).netEnabled);
  // Once connected the connection stays.
  FailCall("IWbemLocator::ConnectServer", WBEM_E_ACCESS_DENIED);
  EXPECT_TRUE(manager_.Connect());
  EXPECT_TRUE(manager_.EnableAdapters({7}, 1));
}

// CreateAdapterManager fails on one thread; the free function EnableAdapters on another thread
// then connects and switches adapter 12, and ReleaseAdapterManager leaves g_adapterManager null.
TEST_F(WmiAdapterManagerTest, StartUpFailureOnOneThreadIsMendedByTheFirstCallOnAnother) {
  FailCall("IWbemLocator::ConnectServer", WBEM_E_ACCESS_DENIED);
  // The service thread connects at start-up and fails.
  bool created = true;
  std::string printed = Printed([&] {
    std::thread service([&] { created = CreateAdapterManager(); });
    service.join();
  });
  EXPECT_FALSE(created);
  EXPECT_NE(printed.find("Could not connect"), std::string::npos);
  FailCall("IWbemLocator::ConnectServer", S_OK);
  // The listener thread's command connects again; process security is already set by then.
  bool switched = false;
  std::thread listener([&] { switched = EnableAdapters({12}, 0); });
  listener.join();
  EXPECT_TRUE(switched);
  EXPECT_FALSE(Adapter(12).netEnabled);
  ReleaseAdapterManager();
  EXPECT_EQ(g_adapterManager, nullptr);
}

// Only adapter 22 matches: 20 has a different description and 21 lacks a MAC address; its
// configuration path is printed and it gets the address, the subnet and DHCP off.
TEST_F(WmiAdapterManagerTest, HostedNetworkAdapterGetsItsFixedAddress) {
  AddAdapter(20, L"Hosted network without an address", false);
  AddAdapter(21, L"Microsoft Hosted Network Virtual Adapter", false);  // no MAC address
  AddAdapter(22, L"Microsoft Hosted Network Virtual Adapter", true);
  std::string printed;
  bool done = false;
  printed = Printed([&] { done = manager_.SetStaticAddress(L"192.168.137.25", L"255.255.255.0", L"0.0.0.0"); });
  EXPECT_TRUE(done);
  EXPECT_EQ(printed, "Win32_NetworkAdapterConfiguration.index='22'\n");
  NetworkAdapter hosted = Adapter(22);
  EXPECT_EQ(hosted.ipAddresses, std::vector<std::wstring>{L"192.168.137.25"});
  EXPECT_EQ(hosted.ipSubnets, std::vector<std::wstring>{L"255.255.255.0"});
  EXPECT_FALSE(hosted.dhcpEnabled);
  // The method's own return value is not looked at.
  Change(22, [](NetworkAdapter& a) { a.enableStaticReturn = 66; });
  EXPECT_TRUE(manager_.SetStaticAddress(L"10.1.1.1", L"255.0.0.0", L""));
  // The earlier address remains, yet the call returned true.
  EXPECT_EQ(Adapter(22).ipAddresses, std::vector<std::wstring>{L"192.168.137.25"});
}

TEST_F(WmiAdapterManagerTest, HostedNetworkNamesMatchOnAllButTheirLastCharacter) {
  AddAdapter(30, L"Microsoft Virtual WiFi Miniport Adapte", true);
  // The fixture's manager is not the global one, so the calls after CreateAdapterManager below use
  // a separate instance.
  ASSERT_NE(g_adapterManager, &manager_);
  EXPECT_TRUE(manager_.SetStaticAddress(L"192.168.137.25", L"255.255.255.0", L"0.0.0.0"));
  EXPECT_EQ(Adapter(30).ipAddresses, std::vector<std::wstring>{L"192.168.137.25"});
  CreateAdapterManager();
  Change(30, [](NetworkAdapter& a) { a.ipAddresses.clear(); });
  EXPECT_TRUE(SetHostedNetworkAddress());
  EXPECT_EQ(Adapter(30).ipAddresses, std::vector<std::wstring>{L"192.168.137.25"});
  EXPECT_EQ(Adapter(30).ipSubnets, std::vector<std::wstring>{L"255.255.255.0"});
  ReleaseAdapterManager();
}

// Without a matching adapter SetStaticAddress fails silently; with ExecMethod denied it prints the
// path and the error, SetDnsServers prints the error once, and the combined call fails too.
TEST_F(WmiAdapterManagerTest, AddressFailures) {
  // No hosted-network adapter.
  EXPECT_EQ(Printed([&] { EXPECT_FALSE(manager_.SetStaticAddress(L"192.168.137.25", L"255.255.255.0", L"")); }), "");
  AddAdapter(22, L"Microsoft Hosted Network Virtual Adapter", true);
  FailCall("IWbemServices::ExecMethod", WBEM_E_ACCESS_DENIED);
  std::string printed = Printed([&] { EXPECT_FALSE(manager_.SetStaticAddress(L"192.168.137.25", L"255.255.255.0", L"")); });
  // A refused lease release is reported twice.
  EXPECT_EQ(printed, "Win32_NetworkAdapterConfiguration.index='22'\nWMI Error:Access denied.\nWMI Error:Access denied.\n");
  printed = Printed([&] { EXPECT_FALSE(manager_.SetDnsServers(L"8.8.8.8", L"8.8.4.4")); });
  EXPECT_EQ(printed, "WMI Error:Access denied.\n");
  EXPECT_FALSE(manager_.SetStaticAddressAndDns(L"192.168.137.25", L"255.255.255.0", L"", L"8.8.8.8", L"8.8.4.4"));
}

// The DNS servers land on adapter 7 while the static address goes to hosted adapter 22; the
// combined call sets both.
TEST_F(WmiAdapterManagerTest, DnsServersOfTheFixedConfiguration) {
  AddAdapter(22, L"Microsoft Hosted Network Virtual Adapter", true);
  EXPECT_TRUE(manager_.SetDnsServers(L"8.8.8.8", L"8.8.4.4"));
  EXPECT_EQ(Adapter(7).dnsServers, (std::vector<std::wstring>{L"8.8.8.8", L"8.8.4.4"}));
  EXPECT_TRUE(manager_.SetStaticAddressAndDns(L"192.168.137.25", L"255.255.255.0", L"", L"1.1.1.1", L"1.0.0.1"));
  EXPECT_EQ(Adapter(22).ipAddresses, std::vector<std::wstring>{L"192.168.137.25"});
  EXPECT_EQ(Adapter(7).dnsServers, (std::vector<std::wstring>{L"1.1.1.1", L"1.0.0.1"}));
}

// Wraps one string in a one-dimensional BSTR safe array with bounds 0..0; SafeArrayGetElement
// hands back a copy the test must free, and VariantClear releases the array.
TEST_F(WmiAdapterManagerTest, StringArrayVariantHoldsOneCopy) {
  std::wstring text = L"192.168.137.25";
  VARIANT value = manager_.MakeStringArrayVariant(text);
  ASSERT_EQ(value.vt, VT_ARRAY | VT_BSTR);
  LONG lower = -1, upper = -1;
  SafeArrayGetLBound(value.parray, 1, &lower);
  SafeArrayGetUBound(value.parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 0);
  BSTR element = nullptr;
  LONG first = 0;
  ASSERT_EQ(SafeArrayGetElement(value.parray, &first, &element), S_OK);
  EXPECT_EQ(std::wstring(element), text);
  SysFreeString(element);
  EXPECT_EQ(VariantClear(&value), S_OK);
}

}  // namespace
