#pragma once
// The machine's network adapters as WMI shows them (Win32_NetworkAdapter and its
// Win32_NetworkAdapterConfiguration), shared by every process of the machine through the file
// "network_adapters.txt" in the machine directory, one line per adapter. A fresh machine has a
// wired and a wireless adapter; the file is written with them at first use. Tests set adapters
// up, make single WMI calls fail and look at the state here.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace machine {

// A text that may be null, as WMI's string properties may; null unless given a text.
struct NullableText {
  NullableText() = default;
  NullableText(const wchar_t* value) : isNull(false), text(value) {}
  NullableText(std::wstring value) : isNull(false), text(std::move(value)) {}

  bool operator==(const NullableText& other) const {
    return isNull == other.isNull && (isNull || text == other.text);
  }
  bool operator!=(const NullableText& other) const { return !(*this == other); }

  bool isNull = true;
  std::wstring text;
};

struct NetworkAdapter {
  uint32_t index = 0;  // "Index"; in decimal also the "DeviceID" key
  NullableText description;  // null: the driver gives none
  NullableText macAddress;   // null: no physical address (tunnels, filters)
  std::wstring connectionId;                // "NetConnectionID", as the user names it
  bool netEnabled = true;
  // "Enable" and "Disable": whether the adapter supports each (a refused call fails with
  // WBEM_E_NOT_SUPPORTED) and the ReturnValue each reports. NetEnabled changes only on 0.
  bool enableSupported = true;
  bool disableSupported = true;
  uint32_t enableReturn = 0;
  uint32_t disableReturn = 0;

  // The configuration's properties, and the ReturnValue of each of its methods; a method
  // changes the configuration only when it reports 0 or 1 (done, restart needed).
  std::vector<std::wstring> ipAddresses;
  std::vector<std::wstring> ipSubnets;
  bool dhcpEnabled = true;
  std::vector<std::wstring> dnsServers;
  uint32_t releaseDhcpLeaseReturn = 0;
  uint32_t enableStaticReturn = 0;
  uint32_t setDnsServersReturn = 0;

  bool operator==(const NetworkAdapter& other) const;
};

struct NetworkAdapterState {
  std::vector<NetworkAdapter> adapters;  // in the order WMI enumerates them
  // Test control: a call named here fails with the HRESULT given: the creation of a class by
  // its name ("WbemLocator", "WbemStatusCodeText") or a member ("IWbemLocator::ConnectServer",
  // "IWbemServices::ExecQuery", "IWbemServices::GetObject", "IWbemServices::ExecMethod",
  // "IWbemClassObject::GetMethod").
  std::map<std::string, int32_t> failingCalls;

  NetworkAdapter* Find(uint32_t index);
};

class NetworkAdapterTable {
 public:
  explicit NetworkAdapterTable(const std::string& machineDirectory);

  NetworkAdapterState Read() const;
  // Changes the state in one step; other processes see the change whole or not at all.
  void Update(const std::function<void(NetworkAdapterState&)>& change) const;

  // A wired adapter (index 7) and a wireless one (index 12), both enabled.
  static std::vector<NetworkAdapter> DefaultAdapters();

 private:
  std::string path_;
};

}  // namespace machine
