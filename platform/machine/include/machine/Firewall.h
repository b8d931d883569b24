#pragma once
// The machine's Windows Firewall configuration, shared by every process of the machine: the
// rules, the older profile's authorised applications and globally open ports, and the on/off
// state. The COM classes of winapi read and change it; tests set it up and inspect it here,
// and can also take the firewall's COM classes away or make single calls fail.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace machine {

// A rule; the initial values are those of a new rule object.
struct FirewallRule {
  uint64_t id = 0;  // the store's identity of an added rule; 0 before it is added
  std::wstring name;
  std::wstring description;
  std::wstring applicationName;
  std::wstring serviceName;
  int32_t protocol = 256;  // any
  std::wstring localPorts;
  std::wstring remotePorts;
  std::wstring localAddresses = L"*";
  std::wstring remoteAddresses = L"*";
  std::wstring icmpTypesAndCodes;
  int32_t direction = 1;  // inbound
  std::wstring interfaceTypes = L"All";
  bool enabled = false;
  std::wstring grouping;
  int32_t profiles = 0x7fffffff;  // all
  bool edgeTraversal = false;
  int32_t action = 1;  // allow

  bool operator==(const FirewallRule& other) const;
};

// An authorised application of the older interface; initial values as for a new object.
struct FirewallApplication {
  std::wstring name;
  std::wstring imageFileName;
  int32_t ipVersion = 2;  // any
  int32_t scope = 0;      // all
  std::wstring remoteAddresses = L"*";
  bool enabled = true;

  bool operator==(const FirewallApplication& other) const;
};

// A globally open port of the older interface; initial values as for a new object.
struct FirewallOpenPort {
  std::wstring name;
  int32_t ipVersion = 2;  // any
  int32_t protocol = 6;   // TCP
  int32_t port = 0;
  int32_t scope = 0;      // all
  std::wstring remoteAddresses = L"*";
  bool enabled = true;
  bool builtIn = false;

  bool operator==(const FirewallOpenPort& other) const;
};

// Profiles as bits, as NET_FW_PROFILE_TYPE2 numbers them.
constexpr int32_t kFirewallDomain = 1;
constexpr int32_t kFirewallPrivate = 2;
constexpr int32_t kFirewallPublic = 4;
constexpr int32_t kFirewallAllProfiles = kFirewallDomain | kFirewallPrivate | kFirewallPublic;

struct FirewallState {
  // Each profile is on or off by itself.
  bool domainEnabled = true;
  bool privateEnabled = true;
  bool publicEnabled = true;
  int32_t currentProfileTypes = kFirewallPrivate;

  // The state of one profile.
  bool Enabled(int32_t profile) const;
  // Sets every profile of the mask.
  void SetEnabled(int32_t profiles, bool on);
  // On when every current profile is on.
  bool CurrentEnabled() const { return AllEnabled(currentProfileTypes); }
  bool AllEnabled(int32_t profiles) const;

  std::vector<FirewallRule> rules;  // in the order they were added
  std::vector<FirewallApplication> applications;
  std::vector<FirewallOpenPort> openPorts;
  uint64_t nextRuleId = 1;

  // Test controls. A class named here ("NetFwPolicy2", "NetFwMgr", "NetFwRule",
  // "NetFwAuthorizedApplication", "NetFwOpenPort") is not registered on the machine.
  std::set<std::string> absentClasses;
  // A call named here fails with the HRESULT given: the creation of a class by its name, or a
  // member as "INetFwRules::Add", "INetFwProfile::get_FirewallEnabled".
  std::map<std::string, int32_t> failingCalls;
};

FirewallState ReadFirewall();
// Changes the state in one step; other processes see the change whole or not at all.
void UpdateFirewall(const std::function<void(FirewallState&)>& change);

}  // namespace machine
