#pragma once
// Network adapters through WMI: one process-wide connection to ROOT\CIMV2 that switches
// adapters on and off by their index, and (unused by the service) gives the hosted-network
// adapter a fixed address and sets DNS servers. Its messages go to the standard output.
#include <windows.h>
#include <objbase.h>
#include <wbemidl.h>

#include <cstdint>
#include <string>
#include <vector>

class WmiAdapterManager {
 public:
  WmiAdapterManager();
  // Releases every interface held, then leaves COM when connected.
  ~WmiAdapterManager();
  WmiAdapterManager(const WmiAdapterManager&) = delete;
  WmiAdapterManager& operator=(const WmiAdapterManager&) = delete;

  // True when connected, also when it already was.
  bool Connect();
  // Calls "Enable" (enabled not 0) or "Disable" on each adapter whose "Index" is among the
  // ids; true when WMI accepted at least one call.
  bool EnableAdapters(std::vector<int32_t> ids, int32_t enabled);
  // Prints the WMI description of the result.
  void ReportWmiError(HRESULT result);

  // The first hosted-network adapter gets the address and mask; the gateway is not used.
  bool SetStaticAddress(const std::wstring& address, const std::wstring& mask, const std::wstring& gateway);
  // The DNS servers of the adapter configuration with index 7.
  bool SetDnsServers(const std::wstring& first, const std::wstring& second);
  bool SetStaticAddressAndDns(const std::wstring& address, const std::wstring& mask, const std::wstring& gateway,
                              const std::wstring& firstDns, const std::wstring& secondDns);
  // A VT_ARRAY|VT_BSTR value holding a copy of the text as its one element.
  VARIANT MakeStringArrayVariant(const std::wstring& text);

 private:
  // Runs "SELECT * FROM Win32_NetworkAdapter"; null when WMI gave no enumerator.
  IEnumWbemClassObject* QueryAdapters();
  // Fetches the class and the method's definition; false (reported) when either fails.
  bool PrepareMethod(const wchar_t* className, const wchar_t* method, bool wantInSignature);
  // A method call on a configuration with input parameters, one Put each; false at the
  // first failure, which is reported.
  bool CallWithParameters(const wchar_t* path, const wchar_t* method,
                          const std::vector<std::pair<const wchar_t*, VARIANT*>>& parameters);
  // The index of the first hosted-network adapter; false when there is none.
  bool FindHostedNetworkAdapter(int32_t* index);
  static void ReleaseField(IWbemClassObject** field);

  HRESULT lastResult_;
  bool connected_;
  IWbemLocator* locator_;
  IWbemServices* services_;
  IWbemClassObject* classObject_;
  IWbemClassObject* inSignature_;
  IWbemClassObject* inParams_;
  IWbemClassObject* outParams_;
};

// The one manager of the process, made by CreateAdapterManager.
extern WmiAdapterManager* g_adapterManager;

// Makes and connects the manager; the connection's result.
bool CreateAdapterManager();
bool EnableAdapters(std::vector<int32_t> ids, int32_t enabled);
void ReleaseAdapterManager();
// Gives the hosted-network adapter 192.168.137.25/24.
bool SetHostedNetworkAddress();
