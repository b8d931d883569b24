// The firewall COM classes over the machine's firewall store.
#include <windows.h>
#include <objbase.h>
#include <netfw.h>

#include <machine/Firewall.h>
#include <machine/WindowsVersion.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "ComRef.h"
#include "TempMachine.h"

namespace {

using test_support::Ref;
using test_support::Text;

// Builds a rule in the store's own record form, with only name and application set, so a test can
// seed the firewall store directly instead of going through the COM classes.
machine::FirewallRule StoredRule(const std::wstring& name, const std::wstring& application) {
  machine::FirewallRule rule;
  rule.name = name;
  rule.applicationName = application;
  return rule;
}

// Each test runs on MachineTest's machine inside a multithreaded COM apartment. The helpers hand
// their objects back through reference parameters because ASSERT_EQ can only return from a
// function returning void.
class FirewallTest : public test_support::MachineTest {
 protected:
  // COM must be initialised before any CoCreateInstance below. Only S_OK passes, so S_FALSE, which
  // means the thread was already initialised, fails the fixture. TearDown balances this with one
  // CoUninitialize.
  void SetUp() override { ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }

  // Reaches the rule collection through the newer policy object. Each step needs the previous
  // step's object, so the first failing step stops the test.
  void GetRules(Ref<INetFwRules>& rules) {
    Ref<INetFwPolicy2> policy;
    ASSERT_EQ(CoCreateInstance(CLSID_NetFwPolicy2, NULL, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2, policy.any()), S_OK);
    ASSERT_EQ(policy->get_Rules(rules.out()), S_OK);
  }

  // Reaches the current profile the older way: manager, then its local policy, then that policy's
  // current profile.
  void GetProfile(Ref<INetFwProfile>& profile) {
    Ref<INetFwMgr> manager;
    Ref<INetFwPolicy> local;
    ASSERT_EQ(CoCreateInstance(CLSID_NetFwMgr, NULL, CLSCTX_INPROC_SERVER, IID_INetFwMgr, manager.any()), S_OK);
    ASSERT_EQ(manager->get_LocalPolicy(local.out()), S_OK);
    ASSERT_EQ(local->get_CurrentProfile(profile.out()), S_OK);
  }

  // Creates a free-standing rule and names it, since the rule collection refuses an unnamed rule
  // and looks rules up by name.
  void NewRule(Ref<INetFwRule>& rule, const wchar_t* name) {
    ASSERT_EQ(CoCreateInstance(CLSID_NetFwRule, NULL, CLSCTX_INPROC_SERVER, IID_INetFwRule, rule.any()), S_OK);
    ASSERT_EQ(rule->put_Name(Text(name)), S_OK);
  }
};

TEST_F(FirewallTest, AMemberNotModelledSaysSoOnceInTheDebuggerOutput) {
  Ref<INetFwPolicy2> policy;
  ASSERT_EQ(CoCreateInstance(CLSID_NetFwPolicy2, NULL, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2, policy.any()), S_OK);
  Ref<INetFwProfile> profile;
  GetProfile(profile);
  Ref<INetFwRule> rule;
  NewRule(rule, L"Stubbed");
  VARIANT interfaces;
  VariantInit(&interfaces);
  interfaces.vt = VT_I4;
  struct Case {
    const char* line;
    std::function<HRESULT()> call;
  };
  const Case cases[] = {
      {"fixme: INetFwPolicy2::RestoreLocalFirewallDefaults is not implemented\n",
       [&] { return policy->RestoreLocalFirewallDefaults(); }},
      {"fixme: INetFwProfile::put_ExceptionsNotAllowed is not implemented\n",
       [&] { return profile->put_ExceptionsNotAllowed(VARIANT_TRUE); }},
      {"fixme: INetFwRule::put_Interfaces is not implemented\n", [&] { return rule->put_Interfaces(interfaces); }},
  };
  for (const Case& c : cases) {
    // Clearing first makes the compared output hold only this case's lines.
    machine_->ClearDebugOutput();
    EXPECT_EQ(c.call(), E_NOTIMPL) << c.line;
    EXPECT_EQ(machine_->DebugOutput(), c.line);
    EXPECT_EQ(c.call(), E_NOTIMPL) << c.line;
    EXPECT_EQ(machine_->DebugOutput(), c.line) << "said twice";
  }
}

TEST_F(FirewallTest, NewRuleHasTheDefaults) {
  Ref<INetFwRule> rule;
  ASSERT_EQ(CoCreateInstance(CLSID_NetFwRule, NULL, CLSCTX_INPROC_SERVER, IID_INetFwRule, rule.any()), S_OK);
  Text name, ports, addresses, types;
  // Each output starts at a value other than its expected default, for example direction at
  // NET_FW_RULE_DIR_MAX and enabled at VARIANT_TRUE. A getter that returned S_OK without writing
  // would therefore fail below.
  LONG protocol = 0;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_MAX;
  NET_FW_ACTION action = NET_FW_ACTION_MAX;
  VARIANT_BOOL enabled = VARIANT_TRUE, edge = VARIANT_TRUE;
  long profiles = 0;
  VARIANT interfaces;
  interfaces.vt = VT_I4;
  EXPECT_EQ(rule->get_Name(name.out()), S_OK);
  EXPECT_EQ(rule->get_LocalPorts(ports.out()), S_OK);
  EXPECT_EQ(rule->get_RemoteAddresses(addresses.out()), S_OK);
  EXPECT_EQ(rule->get_InterfaceTypes(types.out()), S_OK);
  EXPECT_EQ(rule->get_Protocol(&protocol), S_OK);
  EXPECT_EQ(rule->get_Direction(&direction), S_OK);
  EXPECT_EQ(rule->get_Action(&action), S_OK);
  EXPECT_EQ(rule->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(rule->get_EdgeTraversal(&edge), S_OK);
  EXPECT_EQ(rule->get_Profiles(&profiles), S_OK);
  EXPECT_EQ(rule->get_Interfaces(&interfaces), S_OK);
  // Name and local ports have no default, so they come back as null BSTRs rather than empty
  // strings. Remote addresses and interface types default to the texts "*" and "All".
  EXPECT_EQ(static_cast<BSTR>(name), nullptr);
  EXPECT_EQ(static_cast<BSTR>(ports), nullptr);
  EXPECT_EQ(addresses.str(), L"*");
  EXPECT_EQ(types.str(), L"All");
  EXPECT_EQ(protocol, NET_FW_IP_PROTOCOL_ANY);
  EXPECT_EQ(direction, NET_FW_RULE_DIR_IN);
  EXPECT_EQ(action, NET_FW_ACTION_ALLOW);
  EXPECT_EQ(enabled, VARIANT_FALSE);
  EXPECT_EQ(edge, VARIANT_FALSE);
  EXPECT_EQ(profiles, NET_FW_PROFILE2_ALL);
  EXPECT_EQ(interfaces.vt, VT_EMPTY);
  // The _MAX members only end each enumeration and are refused as values.
  EXPECT_EQ(rule->put_Direction(NET_FW_RULE_DIR_MAX), E_INVALIDARG);
  EXPECT_EQ(rule->put_Action(NET_FW_ACTION_MAX), E_INVALIDARG);
}

TEST_F(FirewallTest, RulesAreAddedFoundAndRemovedByName) {
  Ref<INetFwRules> rules;
  GetRules(rules);
  Ref<INetFwRule> rule;
  NewRule(rule, L"Some Rule");
  ASSERT_EQ(rule->put_ApplicationName(Text(L"C:\\Apps\\some.exe")), S_OK);
  ASSERT_EQ(rules->Add(rule.get()), S_OK);
  // Changing an added rule changes the stored rule.
  ASSERT_EQ(rule->put_Enabled(VARIANT_TRUE), S_OK);

  // The rule was added with the default VARIANT_FALSE, so enabled reads true here only because the
  // put_Enabled after Add reached the stored record, which ReadFirewall reads straight from the
  // store.
  std::vector<machine::FirewallRule> stored = machine::ReadFirewall().rules;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, L"Some Rule");
  EXPECT_EQ(stored[0].applicationName, L"C:\\Apps\\some.exe");
  EXPECT_TRUE(stored[0].enabled);
  long count = 0;
  EXPECT_EQ(rules->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);

  Ref<INetFwRule> found;
  // Lookup ignores case: "some rule" finds the rule stored as "Some Rule".
  ASSERT_EQ(rules->Item(Text(L"some rule"), found.out()), S_OK);
  Text application;
  EXPECT_EQ(found->get_ApplicationName(application.out()), S_OK);
  EXPECT_EQ(application.str(), L"C:\\Apps\\some.exe");

  // A missing name gives ERROR_FILE_NOT_FOUND as an HRESULT and leaves the out pointer null.
  Ref<INetFwRule> missing;
  EXPECT_EQ(rules->Item(Text(L"Other Rule"), missing.out()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing.get(), nullptr);
  // Unlike Item, removing an absent name still returns S_OK. Removal also ignores case, as "SOME
  // RULE" shows.
  EXPECT_EQ(rules->Remove(Text(L"Other Rule")), S_OK);
  EXPECT_EQ(rules->Remove(Text(L"SOME RULE")), S_OK);
  EXPECT_TRUE(machine::ReadFirewall().rules.empty());
}

// An unnamed rule and a null pointer are both refused with E_INVALIDARG, and neither reaches the
// store.
TEST_F(FirewallTest, RuleWithoutNameIsRefused) {
  Ref<INetFwRules> rules;
  GetRules(rules);
  Ref<INetFwRule> rule;
  ASSERT_EQ(CoCreateInstance(CLSID_NetFwRule, NULL, CLSCTX_INPROC_SERVER, IID_INetFwRule, rule.any()), S_OK);
  EXPECT_EQ(rules->Add(rule.get()), E_INVALIDARG);
  EXPECT_EQ(rules->Add(nullptr), E_INVALIDARG);
  EXPECT_TRUE(machine::ReadFirewall().rules.empty());
}

TEST_F(FirewallTest, AnotherProcessSeesTheRules) {
  // The child, a fork that shares this machine, adds a rule and removes one that this process
  // added.
  std::string style = GTEST_FLAG_GET(death_test_style);
  // The "fast" style runs the statement in a fork rather than re-running the binary. The style in
  // force before is saved just above and put back once the child has exited.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Old Rule is written into the store before the fork, so the child finds it although no
  // collection object in this process has loaded it.
  machine::UpdateFirewall([](machine::FirewallState& state) {
    state.rules.push_back(StoredRule(L"Old Rule", L"C:\\old.exe"));
  });
  // The child uses no assertions and reports only through its exit code. That code is 0 only when
  // both Add and Remove returned S_OK. The empty pattern accepts any output.
  EXPECT_EXIT(
      {
        CoInitializeEx(NULL, COINIT_MULTITHREADED);
        Ref<INetFwPolicy2> policy;
        Ref<INetFwRules> rules;
        Ref<INetFwRule> rule;
        CoCreateInstance(CLSID_NetFwPolicy2, NULL, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2, policy.any());
        policy->get_Rules(rules.out());
        CoCreateInstance(CLSID_NetFwRule, NULL, CLSCTX_INPROC_SERVER, IID_INetFwRule, rule.any());
        rule->put_Name(Text(L"Child Rule"));
        HRESULT added = rules->Add(rule.get());
        HRESULT removed = rules->Remove(Text(L"Old Rule"));
        std::exit(added == S_OK && removed == S_OK ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  // A collection fetched after the child exits must show Child Rule present and Old Rule gone, so
  // both of the child's changes reached the shared store.
  Ref<INetFwRules> rules;
  GetRules(rules);
  Ref<INetFwRule> rule;
  EXPECT_EQ(rules->Item(Text(L"Child Rule"), rule.out()), S_OK);
  Ref<INetFwRule> old;
  EXPECT_EQ(rules->Item(Text(L"Old Rule"), old.out()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(FirewallTest, EachProfileHasItsOwnState) {
  Ref<INetFwPolicy2> policy;
  ASSERT_EQ(CoCreateInstance(CLSID_NetFwPolicy2, NULL, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2, policy.any()), S_OK);
  Ref<INetFwProfile> profile;  // the older interface's current profile: here the private one
  GetProfile(profile);
  VARIANT_BOOL on = VARIANT_FALSE;
  EXPECT_EQ(profile->get_FirewallEnabled(&on), S_OK);
  EXPECT_EQ(on, VARIANT_TRUE);
  // Switching the older interface's profile off must change only privateEnabled in the store,
  // leaving domain and public on.
  EXPECT_EQ(profile->put_FirewallEnabled(VARIANT_FALSE), S_OK);
  machine::FirewallState state = machine::ReadFirewall();
  EXPECT_FALSE(state.privateEnabled);
  EXPECT_TRUE(state.domainEnabled);
  EXPECT_TRUE(state.publicEnabled);
  EXPECT_EQ(policy->get_FirewallEnabled(NET_FW_PROFILE2_PRIVATE, &on), S_OK);
  EXPECT_EQ(on, VARIANT_FALSE);
  EXPECT_EQ(policy->get_FirewallEnabled(NET_FW_PROFILE2_PUBLIC, &on), S_OK);
  EXPECT_EQ(on, VARIANT_TRUE);
  // Another profile's switch leaves the current one as it is.
  EXPECT_EQ(policy->put_FirewallEnabled(NET_FW_PROFILE2_DOMAIN, VARIANT_FALSE), S_OK);
  // Private is switched back on through the newer policy, and the older profile object sees it, so
  // both objects read the same store.
  EXPECT_EQ(policy->put_FirewallEnabled(NET_FW_PROFILE2_PRIVATE, VARIANT_TRUE), S_OK);
  EXPECT_EQ(profile->get_FirewallEnabled(&on), S_OK);
  EXPECT_EQ(on, VARIANT_TRUE);
  EXPECT_EQ(policy->get_FirewallEnabled(NET_FW_PROFILE2_DOMAIN, &on), S_OK);
  EXPECT_EQ(on, VARIANT_FALSE);
  // Only a single profile can be queried; the combined ALL value is refused.
  EXPECT_EQ(policy->get_FirewallEnabled(NET_FW_PROFILE2_ALL, &on), E_INVALIDARG);
  long types = 0;
  // The current profile types are just the private profile, the one the older interface toggles.
  EXPECT_EQ(policy->get_CurrentProfileTypes(&types), S_OK);
  EXPECT_EQ(types, NET_FW_PROFILE2_PRIVATE);
}

// Interface types accept one known name or a comma list of them, and matching ignores case
// ("wireless"). An empty string, an unknown name, a trailing comma, and "All" combined with
// another name are all refused.
TEST_F(FirewallTest, RuleInterfaceTypesAreThoseWindowsKnows) {
  Ref<INetFwRule> rule;
  ASSERT_EQ(CoCreateInstance(CLSID_NetFwRule, NULL, CLSCTX_INPROC_SERVER, IID_INetFwRule, rule.any()), S_OK);
  struct Case {
    const wchar_t* types;
    HRESULT result;
  } cases[] = {
      {L"All", S_OK},           {L"LAN", S_OK},       {L"wireless", S_OK}, {L"RemoteAccess", S_OK},
      {L"LAN,Wireless", S_OK},  {L"Bluetooth", E_INVALIDARG}, {L"", E_INVALIDARG},
      {L"All,LAN", E_INVALIDARG}, {L"LAN,", E_INVALIDARG},
  };
  for (const Case& c : cases) EXPECT_EQ(rule->put_InterfaceTypes(Text(c.types)), c.result) << c.types;
  // Cases run in order, so the getter must return the last accepted value, the one before
  // "Bluetooth".
  BSTR kept = nullptr;
  ASSERT_EQ(rule->get_InterfaceTypes(&kept), S_OK);
  EXPECT_STREQ(kept, L"LAN,Wireless");  // refused values change nothing
  // kept is a raw BSTR rather than a Text, so it is freed here by hand.
  SysFreeString(kept);
}

TEST_F(FirewallTest, AuthorisedApplicationsGoByPath) {
  Ref<INetFwProfile> profile;
  GetProfile(profile);
  Ref<INetFwAuthorizedApplications> applications;
  ASSERT_EQ(profile->get_AuthorizedApplications(applications.out()), S_OK);
  // The seeded entry is disabled and has the same path in different case ("C:\\Apps\\app.exe"). It
  // is written after the collection was fetched, so Add must find it through the store.
  machine::UpdateFirewall([](machine::FirewallState& state) {
    machine::FirewallApplication old;
    old.name = L"Old";
    old.imageFileName = L"C:\\Apps\\app.exe";
    old.enabled = false;
    state.applications.push_back(old);
  });

  Ref<INetFwAuthorizedApplication> application;
  ASSERT_EQ(CoCreateInstance(CLSID_NetFwAuthorizedApplication, NULL, CLSCTX_INPROC_SERVER,
                             IID_INetFwAuthorizedApplication, application.any()),
            S_OK);
  EXPECT_EQ(applications->Add(application.get()), E_INVALIDARG);  // no image file yet
  ASSERT_EQ(application->put_ProcessImageFileName(Text(L"C:\\APPS\\App.exe")), S_OK);
  ASSERT_EQ(application->put_Name(Text(L"New")), S_OK);
  ASSERT_EQ(applications->Add(application.get()), S_OK);

  // The entry of the same path was replaced by the new, enabled one.
  std::vector<machine::FirewallApplication> stored = machine::ReadFirewall().applications;
  // A single stored entry means Add replaced the old entry instead of appending. expected sets
  // only name and path, so every other field, enabled among them, must equal FirewallApplication's
  // default.
  ASSERT_EQ(stored.size(), 1u);
  machine::FirewallApplication expected;
  expected.name = L"New";
  expected.imageFileName = L"C:\\APPS\\App.exe";
  EXPECT_EQ(stored[0], expected);

  Ref<INetFwAuthorizedApplication> found;
  // Item matches the path without case, and the object it returns writes through: put_Enabled
  // shows in the store at once.
  ASSERT_EQ(applications->Item(Text(L"c:\\apps\\app.exe"), found.out()), S_OK);
  ASSERT_EQ(found->put_Enabled(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(machine::ReadFirewall().applications[0].enabled);
  // Unlike rule removal, removing an absent application is an error.
  EXPECT_EQ(applications->Remove(Text(L"C:\\Apps\\Other.exe")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(applications->Remove(Text(L"c:\\apps\\APP.EXE")), S_OK);
  EXPECT_TRUE(machine::ReadFirewall().applications.empty());
}

TEST_F(FirewallTest, GloballyOpenPortsGoByNumberAndProtocol) {
  Ref<INetFwProfile> profile;
  GetProfile(profile);
  Ref<INetFwOpenPorts> ports;
  ASSERT_EQ(profile->get_GloballyOpenPorts(ports.out()), S_OK);
  Ref<INetFwOpenPort> port;
  ASSERT_EQ(CoCreateInstance(CLSID_NetFwOpenPort, NULL, CLSCTX_INPROC_SERVER, IID_INetFwOpenPort, port.any()), S_OK);
  // Port 0 is refused.
  EXPECT_EQ(port->put_Port(0), E_INVALIDARG);
  ASSERT_EQ(port->put_Port(6621), S_OK);
  ASSERT_EQ(port->put_Protocol(NET_FW_IP_PROTOCOL_UDP), S_OK);
  ASSERT_EQ(port->put_Name(Text(L"Port")), S_OK);
  ASSERT_EQ(ports->Add(port.get()), S_OK);

  Ref<INetFwOpenPort> tcp;
  // Ports are keyed by number and protocol together, so 6621 under TCP is a different, absent
  // entry.
  EXPECT_EQ(ports->Item(6621, NET_FW_IP_PROTOCOL_TCP, tcp.out()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  Ref<INetFwOpenPort> udp;
  ASSERT_EQ(ports->Item(6621, NET_FW_IP_PROTOCOL_UDP, udp.out()), S_OK);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  // A port added without put_Enabled reads back as enabled.
  EXPECT_EQ(udp->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);
  EXPECT_EQ(ports->Remove(6621, NET_FW_IP_PROTOCOL_UDP), S_OK);
  EXPECT_TRUE(machine::ReadFirewall().openPorts.empty());
}

TEST_F(FirewallTest, RuleClassesArriveWithWindows6) {
  machine::WindowsVersion xp;
  xp.major = 5;
  xp.minor = 1;
  // Writing version 5.1 before creating any object makes both newer classes unregistered, while
  // the older manager path still yields a profile.
  machine::WriteWindowsVersion(xp);
  Ref<INetFwPolicy2> policy;
  EXPECT_EQ(CoCreateInstance(CLSID_NetFwPolicy2, NULL, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2, policy.any()),
            REGDB_E_CLASSNOTREG);
  Ref<INetFwRule> rule;
  EXPECT_EQ(CoCreateInstance(CLSID_NetFwRule, NULL, CLSCTX_INPROC_SERVER, IID_INetFwRule, rule.any()),
            REGDB_E_CLASSNOTREG);
  Ref<INetFwProfile> profile;
  GetProfile(profile);
  EXPECT_NE(profile.get(), nullptr);
}

TEST_F(FirewallTest, AbsentClassesAndFailingCalls) {
  machine::UpdateFirewall([](machine::FirewallState& state) {
    state.absentClasses.insert("NetFwMgr");
    state.failingCalls["NetFwPolicy2"] = E_ACCESSDENIED;
    state.failingCalls["INetFwRules::Add"] = E_UNEXPECTED;
  });
  Ref<INetFwMgr> manager;
  EXPECT_EQ(CoCreateInstance(CLSID_NetFwMgr, NULL, CLSCTX_INPROC_SERVER, IID_INetFwMgr, manager.any()),
            REGDB_E_CLASSNOTREG);
  Ref<INetFwPolicy2> policy;
  EXPECT_EQ(CoCreateInstance(CLSID_NetFwPolicy2, NULL, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2, policy.any()),
            E_ACCESSDENIED);
  EXPECT_EQ(policy.get(), nullptr);

  // Removing only the policy's failure lets GetRules succeed while Add keeps failing. A failed Add
  // leaves the store empty.
  machine::UpdateFirewall([](machine::FirewallState& state) { state.failingCalls.erase("NetFwPolicy2"); });
  Ref<INetFwRules> rules;
  GetRules(rules);
  Ref<INetFwRule> rule;
  NewRule(rule, L"Refused");
  EXPECT_EQ(rules->Add(rule.get()), E_UNEXPECTED);
  EXPECT_TRUE(machine::ReadFirewall().rules.empty());
}

}  // namespace
