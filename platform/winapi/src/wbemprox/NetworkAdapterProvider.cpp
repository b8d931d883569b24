/*
 * Serves the Win32_NetworkAdapter and Win32_NetworkAdapterConfiguration WMI classes from the
 * machine's network adapter table. Enumeration and lookup read the table and build one instance
 * per adapter with MakeInstance, which chooses the property set by class name. Instances are keyed
 * by the adapter index written as decimal text. RunMethod parses that key, then runs
 * Enable/Disable or a configuration method inside one table update. There, the return values
 * stored on the adapter for each method decide ReturnValue and whether the adapter's state
 * changes.
 */
#include "NetworkAdapterProvider.h"

#include <machine/MachineDirectory.h>
#include <machine/NetworkAdapters.h>
#include <machine/Route.h>

#include <cwctype>

#include "WbemCalls.h"

namespace winapi {
namespace {

// ReturnValue of the configuration's methods.
constexpr uint32_t kInvalidSubnetMask = 66;
constexpr uint32_t kInvalidIpAddress = 70;

// Makes a new table over the current machine directory on each call; nothing is kept between
// calls.
machine::NetworkAdapterTable Table() { return machine::NetworkAdapterTable(machine::MachineDirectory::Current()); }

// The index a key value names: a decimal number without sign or leading zeros.
bool ParseIndex(const std::wstring& text, uint32_t* index) {
  // At most 10 digits, and a leading zero only for "0" itself. So "007" fails, and "4294967296"
  // passes the length test but fails the range check.
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == L'0')) return false;
  uint64_t value = 0;
  for (wchar_t c : text) {
    if (!std::iswdigit(c)) return false;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  if (value > 0xFFFFFFFFu) return false;
  *index = static_cast<uint32_t>(value);
  return true;
}

// An empty list passes, which lets SetDNSServerSearchOrder clear the servers.
bool AllIpv4(const std::vector<std::wstring>& texts) {
  for (const std::wstring& text : texts) {
    uint32_t address;
    // Each wide character is converted to char, one by one, before parsing.
    if (!machine::ParseIpv4(std::string(text.begin(), text.end()), &address)) return false;
  }
  return true;
}

VARIANT NullableTextVariant(const machine::NullableText& text) {
  return text.isNull ? NullVariant() : TextVariant(text.text);
}

WbemClassObject* MakeInstance(const std::shared_ptr<const CimClass>& cimClass, const machine::NetworkAdapter& adapter) {
  auto* instance = new WbemClassObject(cimClass, WbemClassObject::Kind::kInstance);
  // Index is stored as a signed 32-bit number.
  int32_t index = static_cast<int32_t>(adapter.index);
  instance->Adopt(L"Index", NumberVariant(index));
  instance->Adopt(L"Description", NullableTextVariant(adapter.description));
  instance->Adopt(L"MACAddress", NullableTextVariant(adapter.macAddress));
  // Any class other than Win32_NetworkAdapter gets the configuration properties.
  if (SameCimName(cimClass->name, kNetworkAdapterClass)) {
    // DeviceID is the index as decimal text, the form ParseIndex accepts, so it can be passed back
    // as a key.
    instance->Adopt(L"DeviceID", TextVariant(std::to_wstring(adapter.index)));
    instance->Adopt(L"Name", NullableTextVariant(adapter.description));
    instance->Adopt(L"NetConnectionID", TextVariant(adapter.connectionId));
    instance->Adopt(L"NetEnabled", FlagVariant(adapter.netEnabled));
  } else {
    instance->Adopt(L"IPEnabled", FlagVariant(!adapter.ipAddresses.empty()));
    instance->Adopt(L"IPAddress", TextListVariant(adapter.ipAddresses));
    instance->Adopt(L"IPSubnet", TextListVariant(adapter.ipSubnets));
    instance->Adopt(L"DHCPEnabled", FlagVariant(adapter.dhcpEnabled));
    instance->Adopt(L"DNSServerSearchOrder", TextListVariant(adapter.dnsServers));
  }
  return instance;
}

// An input parameter that must be a list of texts; false when it is absent or of another type.
bool TextListParameter(const WbemClassObject* in, const wchar_t* name, std::vector<std::wstring>* items) {
  const VARIANT* value = in ? in->Value(name) : nullptr;
  return value && TextListOf(*value, items);
}

// A ReturnValue of 0 or 1 counts as success for the configuration methods.
bool Succeeded(uint32_t returnValue) { return returnValue == 0 || returnValue == 1; }

HRESULT SwitchAdapter(machine::NetworkAdapter& adapter, bool enable, uint32_t* returnValue) {
  // If the adapter does not support the method, the call itself fails instead of giving a
  // ReturnValue.
  if (!(enable ? adapter.enableSupported : adapter.disableSupported)) return WBEM_E_NOT_SUPPORTED;
  *returnValue = enable ? adapter.enableReturn : adapter.disableReturn;
  // The enabled flag changes only on ReturnValue 0, not on 1.
  if (*returnValue == 0) adapter.netEnabled = enable;
  return WBEM_S_NO_ERROR;
}

HRESULT Configure(machine::NetworkAdapter& adapter, const std::wstring& method, const WbemClassObject* in,
                  uint32_t* returnValue) {
  if (SameCimName(method, L"ReleaseDHCPLease")) {
    *returnValue = adapter.releaseDhcpLeaseReturn;
    // Addresses are cleared only when the adapter uses DHCP.
    if (Succeeded(*returnValue) && adapter.dhcpEnabled) {
      adapter.ipAddresses.clear();
      adapter.ipSubnets.clear();
    }
    return WBEM_S_NO_ERROR;
  }
  if (SameCimName(method, L"EnableStatic")) {
    std::vector<std::wstring> addresses, masks;
    // An absent or non-list parameter fails the call itself; bad contents only set ReturnValue.
    if (!TextListParameter(in, L"IPAddress", &addresses) || !TextListParameter(in, L"SubnetMask", &masks))
      return WBEM_E_INVALID_METHOD_PARAMETERS;
    // Addresses are checked before masks. Two valid addresses with one mask give
    // kInvalidSubnetMask, while an empty address list gives kInvalidIpAddress whatever the masks
    // are.
    if (addresses.empty() || !AllIpv4(addresses)) {
      *returnValue = kInvalidIpAddress;
    } else if (masks.size() != addresses.size() || !AllIpv4(masks)) {
      *returnValue = kInvalidSubnetMask;
    } else {
      *returnValue = adapter.enableStaticReturn;
      if (Succeeded(*returnValue)) {
        adapter.ipAddresses = addresses;
        adapter.ipSubnets = masks;
        adapter.dhcpEnabled = false;
      }
    }
    return WBEM_S_NO_ERROR;
  }
  // SetDNSServerSearchOrder: no list clears the servers.
  std::vector<std::wstring> servers;
  // Any method name other than the two above ends up here.
  const VARIANT* value = in ? in->Value(L"DNSServerSearchOrder") : nullptr;
  // A missing value, VT_NULL and VT_EMPTY all leave servers empty.
  bool none = !value || value->vt == VT_NULL || value->vt == VT_EMPTY;
  if (!none && !TextListOf(*value, &servers)) return WBEM_E_INVALID_METHOD_PARAMETERS;
  if (!AllIpv4(servers)) {
    *returnValue = kInvalidIpAddress;
    return WBEM_S_NO_ERROR;
  }
  *returnValue = adapter.setDnsServersReturn;
  if (Succeeded(*returnValue)) adapter.dnsServers = servers;
  return WBEM_S_NO_ERROR;
}

}  // namespace

HRESULT EnumerateInstances(const std::shared_ptr<const CimClass>& cimClass, std::vector<IWbemClassObject*>* instances) {
  for (const machine::NetworkAdapter& adapter : Table().Read().adapters)
    instances->push_back(MakeInstance(cimClass, adapter));
  return WBEM_S_NO_ERROR;
}

HRESULT GetInstance(const std::shared_ptr<const CimClass>& cimClass, const std::wstring& keyValue,
                    IWbemClassObject** instance) {
  uint32_t index = 0;
  // A key that is not a plain index is reported as not found, the same as an unknown index.
  if (!ParseIndex(keyValue, &index)) return WBEM_E_NOT_FOUND;
  machine::NetworkAdapterState state = Table().Read();
  const machine::NetworkAdapter* adapter = state.Find(index);
  if (!adapter) return WBEM_E_NOT_FOUND;
  *instance = MakeInstance(cimClass, *adapter);
  return WBEM_S_NO_ERROR;
}

HRESULT RunMethod(const CimClass& cimClass, const CimMethod& method, const std::wstring& keyValue,
                  const WbemClassObject* in, uint32_t* returnValue) {
  uint32_t index = 0;
  if (!ParseIndex(keyValue, &index)) return WBEM_E_NOT_FOUND;
  // Stays WBEM_E_NOT_FOUND when the update finds no adapter with that index.
  HRESULT hr = WBEM_E_NOT_FOUND;
  // Read, run and write in one step, so that concurrent calls do not lose changes.
  Table().Update([&](machine::NetworkAdapterState& state) {
    machine::NetworkAdapter* adapter = state.Find(index);
    if (!adapter) return;
    if (SameCimName(cimClass.name, kNetworkAdapterClass)) {
      // Any method name other than Enable disables the adapter.
      hr = SwitchAdapter(*adapter, SameCimName(method.name, L"Enable"), returnValue);
    } else {
      hr = Configure(*adapter, method.name, in, returnValue);
    }
  });
  return hr;
}

}  // namespace winapi
