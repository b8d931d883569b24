#pragma once
// The Windows Firewall through its COM interfaces: a rule in the rule collection on Windows 6.0
// and later, an authorised application of the current profile on older Windows, chosen by the
// OS version class. One object serves one call of the firewall entry and initialises COM on
// its thread for its lifetime.
#include <windows.h>
#include <netfw.h>

#include <string>

class FirewallHelper {
 public:
  FirewallHelper();
  ~FirewallHelper();
  FirewallHelper(const FirewallHelper&) = delete;
  FirewallHelper& operator=(const FirewallHelper&) = delete;

  // Obtains the rule interface, where the system has one, and the current profile; the
  // result is that of the profile's way.
  HRESULT Initialize();
  HRESULT IsFirewallOn(bool& on);
  // A rule of that name, or an enabled authorised application of that path, stays as it is.
  HRESULT AddApplication(const std::wstring& path, const std::wstring& name);
  // Rules go by name, authorised applications by path.
  HRESULT RemoveApplication(const std::wstring& path, const std::wstring& name);
  HRESULT IsApplicationAuthorized(const std::wstring& path, bool& authorized);
  HRESULT GetRules(INetFwRules** rules);
  HRESULT RuleExists(INetFwRules* rules, const std::wstring& name, bool& exists);
  HRESULT AddRule(INetFwRules* rules, const std::wstring& path, const std::wstring& name);
  HRESULT RemoveRule(INetFwRules* rules, const std::wstring& name);

  // Nothing in the service calls these.
  // The bit set of the current profiles; 0 when it cannot be read.
  long GetCurrentProfileTypes();
  // Opens a globally open port unless it is open already; an empty name opens nothing.
  HRESULT OpenPort(LONG port, NET_FW_IP_PROTOCOL protocol, const std::wstring& name);
  HRESULT ClosePort(LONG port, NET_FW_IP_PROTOCOL protocol);
  HRESULT IsPortOpen(LONG port, NET_FW_IP_PROTOCOL protocol, bool& open);
  HRESULT TurnOn();
  HRESULT TurnOff();

 private:
  HRESULT AddRuleUnlessNamed(const std::wstring& path, const std::wstring& name);
  HRESULT AddAuthorizedApplication(const std::wstring& path, const std::wstring& name);
  // Switches the firewall on or off unless it is so already.
  HRESULT SwitchFirewall(bool on);

  HRESULT coInitResult_;
  INetFwProfile* profile_;
  INetFwPolicy2* policy2_;
};
