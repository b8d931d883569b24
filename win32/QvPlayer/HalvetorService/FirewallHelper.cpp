#include "FirewallHelper.h"

#include <atlbase.h>

#include "OsVersionClass.h"

FirewallHelper::FirewallHelper() : coInitResult_(CoInitialize(NULL)), profile_(NULL), policy2_(NULL) {}

FirewallHelper::~FirewallHelper() {
  if (profile_) profile_->Release();
  if (policy2_) policy2_->Release();
  // A thread already in the multithreaded apartment was not initialised here.
  if (SUCCEEDED(coInitResult_)) CoUninitialize();
}

HRESULT FirewallHelper::Initialize() {
  // Windows before 6.0 has no rule interface; that is not a failure.
  CoCreateInstance(CLSID_NetFwPolicy2, NULL, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                   reinterpret_cast<void**>(&policy2_));
  CComPtr<INetFwMgr> manager;
  HRESULT hr = CoCreateInstance(CLSID_NetFwMgr, NULL, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                reinterpret_cast<void**>(&manager));
  if (FAILED(hr)) return hr;
  CComPtr<INetFwPolicy> localPolicy;
  hr = manager->get_LocalPolicy(&localPolicy);
  if (FAILED(hr)) return hr;
  return localPolicy->get_CurrentProfile(&profile_);
}

HRESULT FirewallHelper::IsFirewallOn(bool& on) {
  if (!profile_) return S_FALSE;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  HRESULT hr = profile_->get_FirewallEnabled(&enabled);
  if (SUCCEEDED(hr)) on = enabled != VARIANT_FALSE;
  return hr;
}

HRESULT FirewallHelper::AddApplication(const std::wstring& path, const std::wstring& name) {
  if (GetOsVersionClass() != 0) return AddRuleUnlessNamed(path, name);
  return AddAuthorizedApplication(path, name);
}

HRESULT FirewallHelper::AddRuleUnlessNamed(const std::wstring& path, const std::wstring& name) {
  CComPtr<INetFwRules> rules;
  HRESULT hr = GetRules(&rules);
  if (FAILED(hr) || !rules) return hr;
  bool exists = false;
  hr = RuleExists(rules, name, exists);
  if (SUCCEEDED(hr) && !exists) hr = AddRule(rules, path, name);
  return hr;
}

HRESULT FirewallHelper::AddAuthorizedApplication(const std::wstring& path, const std::wstring& name) {
  if (!profile_) return S_FALSE;
  bool authorized = false;
  HRESULT hr = IsApplicationAuthorized(path, authorized);
  if (FAILED(hr) || authorized) return hr;
  CComPtr<INetFwAuthorizedApplications> applications;
  hr = profile_->get_AuthorizedApplications(&applications);
  CComPtr<INetFwAuthorizedApplication> application;
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(CLSID_NetFwAuthorizedApplication, NULL, CLSCTX_INPROC_SERVER,
                          IID_INetFwAuthorizedApplication, reinterpret_cast<void**>(&application));
  }
  if (SUCCEEDED(hr)) hr = application->put_ProcessImageFileName(CComBSTR(path.c_str()));
  if (SUCCEEDED(hr)) hr = application->put_Name(CComBSTR(name.c_str()));
  if (SUCCEEDED(hr)) hr = applications->Add(application);
  return hr;
}

HRESULT FirewallHelper::RemoveApplication(const std::wstring& path, const std::wstring& name) {
  if (GetOsVersionClass() != 0) {
    CComPtr<INetFwRules> rules;
    HRESULT hr = GetRules(&rules);
    if (SUCCEEDED(hr) && rules) hr = RemoveRule(rules, name);
    return hr;
  }
  if (!profile_) return S_FALSE;
  CComPtr<INetFwAuthorizedApplications> applications;
  HRESULT hr = profile_->get_AuthorizedApplications(&applications);
  if (SUCCEEDED(hr)) hr = applications->Remove(CComBSTR(path.c_str()));
  return hr;
}

HRESULT FirewallHelper::IsApplicationAuthorized(const std::wstring& path, bool& authorized) {
  authorized = false;
  if (!profile_) return S_FALSE;
  CComPtr<INetFwAuthorizedApplications> applications;
  HRESULT hr = profile_->get_AuthorizedApplications(&applications);
  if (FAILED(hr)) return hr;
  CComPtr<INetFwAuthorizedApplication> application;
  if (FAILED(applications->Item(CComBSTR(path.c_str()), &application))) return S_OK;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  hr = application->get_Enabled(&enabled);
  authorized = enabled != VARIANT_FALSE;
  return hr;
}

HRESULT FirewallHelper::GetRules(INetFwRules** rules) {
  *rules = NULL;
  if (!policy2_) return S_FALSE;
  return policy2_->get_Rules(rules);
}

HRESULT FirewallHelper::RuleExists(INetFwRules* rules, const std::wstring& name, bool& exists) {
  exists = false;
  if (!rules) return S_FALSE;
  CComPtr<INetFwRule> rule;
  HRESULT hr = rules->Item(CComBSTR(name.c_str()), &rule);
  if (FAILED(hr)) return S_OK;
  exists = true;
  return hr;
}

HRESULT FirewallHelper::AddRule(INetFwRules* rules, const std::wstring& path, const std::wstring& name) {
  if (!rules) return S_FALSE;
  CComPtr<INetFwRule> rule;
  HRESULT hr = CoCreateInstance(CLSID_NetFwRule, NULL, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                                reinterpret_cast<void**>(&rule));
  if (FAILED(hr)) return hr;
  // A property that cannot be set does not keep the rule out.
  rule->put_Action(NET_FW_ACTION_ALLOW);
  rule->put_Direction(NET_FW_RULE_DIR_IN);
  rule->put_Enabled(VARIANT_TRUE);
  rule->put_InterfaceTypes(CComBSTR(L"ALL"));
  rule->put_Description(CComBSTR(name.c_str()));
  rule->put_Name(CComBSTR(name.c_str()));
  rule->put_ApplicationName(CComBSTR(path.c_str()));
  return rules->Add(rule);
}

HRESULT FirewallHelper::RemoveRule(INetFwRules* rules, const std::wstring& name) {
  if (!rules) return S_FALSE;
  return rules->Remove(CComBSTR(name.c_str()));
}

long FirewallHelper::GetCurrentProfileTypes() {
  if (!policy2_) return 0;
  long types = 0;
  if (FAILED(policy2_->get_CurrentProfileTypes(&types))) return 0;
  return types;
}

HRESULT FirewallHelper::IsPortOpen(LONG port, NET_FW_IP_PROTOCOL protocol, bool& open) {
  open = false;
  if (!profile_) return S_FALSE;
  CComPtr<INetFwOpenPorts> ports;
  HRESULT hr = profile_->get_GloballyOpenPorts(&ports);
  if (FAILED(hr)) return hr;
  CComPtr<INetFwOpenPort> entry;
  if (FAILED(ports->Item(port, protocol, &entry))) return S_OK;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  hr = entry->get_Enabled(&enabled);
  open = SUCCEEDED(hr) && enabled != VARIANT_FALSE;
  return hr;
}

HRESULT FirewallHelper::OpenPort(LONG port, NET_FW_IP_PROTOCOL protocol, const std::wstring& name) {
  if (!profile_) return S_FALSE;
  bool open = false;
  HRESULT hr = IsPortOpen(port, protocol, open);
  if (FAILED(hr) || open) return hr;
  CComPtr<INetFwOpenPorts> ports;
  hr = profile_->get_GloballyOpenPorts(&ports);
  CComPtr<INetFwOpenPort> entry;
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(CLSID_NetFwOpenPort, NULL, CLSCTX_INPROC_SERVER, IID_INetFwOpenPort,
                          reinterpret_cast<void**>(&entry));
  }
  if (SUCCEEDED(hr)) hr = entry->put_Port(port);
  if (SUCCEEDED(hr)) hr = entry->put_Protocol(protocol);
  if (SUCCEEDED(hr) && !name.empty()) {
    hr = entry->put_Name(CComBSTR(name.c_str()));
    if (SUCCEEDED(hr)) hr = ports->Add(entry);
  }
  return hr;
}

HRESULT FirewallHelper::ClosePort(LONG port, NET_FW_IP_PROTOCOL protocol) {
  if (!profile_) return S_FALSE;
  CComPtr<INetFwOpenPorts> ports;
  HRESULT hr = profile_->get_GloballyOpenPorts(&ports);
  if (SUCCEEDED(hr)) hr = ports->Remove(port, protocol);
  return hr;
}

HRESULT FirewallHelper::TurnOn() { return SwitchFirewall(true); }

HRESULT FirewallHelper::TurnOff() { return SwitchFirewall(false); }

HRESULT FirewallHelper::SwitchFirewall(bool on) {
  if (!profile_) return S_FALSE;
  bool isOn = false;
  HRESULT hr = IsFirewallOn(isOn);
  if (FAILED(hr) || isOn == on) return hr;
  return profile_->put_FirewallEnabled(on ? VARIANT_TRUE : VARIANT_FALSE);
}
