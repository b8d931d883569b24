// The firewall entry for the mirroring application: added at service start, removed on
// uninstallation, over the machine's firewall store.
#include <windows.h>
#include <objbase.h>
#include <netfw.h>

#include <machine/Firewall.h>
#include <machine/WindowsVersion.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "QvWin32Service.h"
#include "TempMachine.h"

namespace {

const wchar_t kName[] = L"Screen Mirroring app";

// Collects what is written to the wide standard output while it exists.
class WideOutputCapture {
 public:
  // Swaps std::wcout's buffer for the capture's and keeps the old one, which the destructor puts
  // back, so a capture must not outlive the scope that made it.
  WideOutputCapture() : previous_(std::wcout.rdbuf(text_.rdbuf())) {}
  ~WideOutputCapture() { std::wcout.rdbuf(previous_); }
  std::wstring Text() const { return text_.str(); }

 private:
  std::wstringstream text_;
  std::wstreambuf* previous_;
};

class FirewallEntryTest : public test_support::MachineTest {
 protected:
  // Where the entry points: "Vantrel.exe" beside this executable.
  static std::wstring ApplicationPath() {
    WCHAR module[MAX_PATH] = {};
    // GetModuleFileNameW returns the number of characters written, so the path is cut to that
    // length before its file name is replaced.
    DWORD length = GetModuleFileNameW(NULL, module, MAX_PATH);
    std::wstring path(module, length);
    return path.substr(0, path.rfind(L'\\')) + L"\\Vantrel.exe";
  }

  static void SetVersion(uint32_t major, uint32_t minor) {
    machine::WindowsVersion version;
    version.major = major;
    version.minor = minor;
    machine::WriteWindowsVersion(version);
  }

  static machine::FirewallRule ExpectedRule() {
    machine::FirewallRule rule;
    rule.name = kName;
    rule.description = kName;
    rule.applicationName = ApplicationPath();
    rule.action = NET_FW_ACTION_ALLOW;
    rule.direction = NET_FW_RULE_DIR_IN;
    rule.enabled = true;
    rule.interfaceTypes = L"ALL";
    return rule;
  }

  static machine::FirewallApplication Application(const std::wstring& name, const std::wstring& path,
                                                  bool enabled) {
    machine::FirewallApplication application;
    application.name = name;
    application.imageFileName = path;
    application.enabled = enabled;
    return application;
  }

  // The one stored rule without its store identity.
  static machine::FirewallRule OnlyRule() {
    std::vector<machine::FirewallRule> rules = machine::ReadFirewall().rules;
    EXPECT_EQ(rules.size(), 1u);
    if (rules.empty()) return machine::FirewallRule();
    // Clears the identity the store assigned, so the rule compares against ExpectedRule field by
    // field.
    rules[0].id = 0;
    return rules[0];
  }

  static void Store(const std::function<void(machine::FirewallState&)>& change) { machine::UpdateFirewall(change); }

  void AddFirewallEntry(bool force) { service_.AddFirewallEntry(force); }
  void RemoveFirewallEntry() { service_.RemoveFirewallEntry(); }

  QvWin32Service service_;
};

TEST_F(FirewallEntryTest, FirstStartAddsAnAllowRuleOnWindows6AndLater) {
  const std::pair<uint32_t, uint32_t> versions[] = {{6, 0}, {6, 1}, {6, 2}, {6, 3}, {10, 0}};
  for (const auto& version : versions) {
    SetVersion(version.first, version.second);
    // Cleared on every version so each pass adds its own rule.
    Store([](machine::FirewallState& state) { state.rules.clear(); });
    AddFirewallEntry(true);
    EXPECT_EQ(OnlyRule(), ExpectedRule()) << version.first << "." << version.second;
    EXPECT_TRUE(machine::ReadFirewall().applications.empty());
  }
}

TEST_F(FirewallEntryTest, LaterStartsChangeNothing) {
  AddFirewallEntry(true);
  machine::FirewallState first = machine::ReadFirewall();
  // A second start with the rule in place leaves the rules exactly as the first start left them.
  AddFirewallEntry(true);
  EXPECT_EQ(machine::ReadFirewall().rules, first.rules);
}

TEST_F(FirewallEntryTest, RuleOfAMovedServiceIsLeftAsItIs) {
  machine::FirewallRule old;
  old.id = 7;
  old.name = kName;
  old.applicationName = L"C:\\Old Place\\Vantrel.exe";
  Store([&](machine::FirewallState& state) { state.rules.push_back(old); });
  // The existing rule named kName keeps its id and its old path, so the check for an existing rule
  // goes by name only.
  AddFirewallEntry(true);
  std::vector<machine::FirewallRule> rules = machine::ReadFirewall().rules;
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0], old);
}

TEST_F(FirewallEntryTest, FirewallStateAndForce) {
  struct Case {
    bool on;
    bool force;
    bool added;
  } cases[] = {{true, true, true}, {false, true, true}, {true, false, true}, {false, false, false}};
  // The rule is added unless the firewall is off and force is false, and the on/off state is never
  // changed.
  for (const Case& c : cases) {
    Store([&](machine::FirewallState& state) {
      state.rules.clear();
      state.SetEnabled(machine::kFirewallAllProfiles, c.on);
    });
    AddFirewallEntry(c.force);
    EXPECT_EQ(machine::ReadFirewall().rules.size(), c.added ? 1u : 0u) << "on " << c.on << " force " << c.force;
    EXPECT_EQ(machine::ReadFirewall().CurrentEnabled(), c.on);
  }
}

TEST_F(FirewallEntryTest, OlderWindowsGetsAnAuthorisedApplication) {
  SetVersion(5, 1);
  AddFirewallEntry(true);
  machine::FirewallState state = machine::ReadFirewall();
  EXPECT_TRUE(state.rules.empty());
  ASSERT_EQ(state.applications.size(), 1u);
  EXPECT_EQ(state.applications[0], Application(kName, ApplicationPath(), true));
}

TEST_F(FirewallEntryTest, OlderWindowsKeepsAnEnabledEntryAndRenewsADisabledOne) {
  SetVersion(5, 2);
  // An enabled entry for this path is kept under its earlier name, while a disabled one below is
  // replaced by an enabled entry named kName.
  machine::FirewallApplication enabled = Application(L"Earlier name", ApplicationPath(), true);
  Store([&](machine::FirewallState& state) { state.applications = {enabled}; });
  AddFirewallEntry(true);
  EXPECT_EQ(machine::ReadFirewall().applications, std::vector<machine::FirewallApplication>{enabled});

  Store([&](machine::FirewallState& state) {
    state.applications = {Application(L"Earlier name", ApplicationPath(), false)};
  });
  AddFirewallEntry(true);
  EXPECT_EQ(machine::ReadFirewall().applications,
            std::vector<machine::FirewallApplication>{Application(kName, ApplicationPath(), true)});
}

TEST_F(FirewallEntryTest, RemovalTakesTheNamedRuleWhateverItsPath) {
  machine::FirewallRule other;
  other.id = 1;
  other.name = L"Another app";
  other.applicationName = ApplicationPath();
  machine::FirewallRule entry;
  entry.id = 2;
  entry.name = kName;
  entry.applicationName = L"C:\\Old Place\\Vantrel.exe";
  // From Windows 6.0 on, by name.
  for (const auto& version : {std::pair<uint32_t, uint32_t>{6, 0}, {10, 0}}) {
    SCOPED_TRACE(version.first);
    SetVersion(version.first, version.second);
    Store([&](machine::FirewallState& state) { state.rules = {other, entry}; });
    WideOutputCapture console;
    RemoveFirewallEntry();
    EXPECT_EQ(machine::ReadFirewall().rules, std::vector<machine::FirewallRule>{other});
    EXPECT_EQ(console.Text(), L" " + ApplicationPath() + L" Screen Mirroring app \n");
  }
}

TEST_F(FirewallEntryTest, RemovalOnOlderWindowsGoesByPath) {
  SetVersion(5, 1);
  machine::FirewallApplication elsewhere = Application(kName, L"C:\\Old Place\\Vantrel.exe", true);
  Store([&](machine::FirewallState& state) {
    state.applications = {Application(kName, ApplicationPath(), true), elsewhere};
  });
  WideOutputCapture console;
  RemoveFirewallEntry();
  // The entry with the same name at another path stays, so removal here matches on the path.
  EXPECT_EQ(machine::ReadFirewall().applications, std::vector<machine::FirewallApplication>{elsewhere});
  EXPECT_EQ(console.Text(), L" " + ApplicationPath() + L" Screen Mirroring app \n");
}

TEST_F(FirewallEntryTest, UnavailableFirewallChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(machine::FirewallState&)> breakIt;
  } cases[] = {
      {"no manager class", [](machine::FirewallState& s) { s.absentClasses.insert("NetFwMgr"); }},
      {"manager fails", [](machine::FirewallState& s) { s.failingCalls["NetFwMgr"] = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE); }},
      {"no local policy", [](machine::FirewallState& s) { s.failingCalls["INetFwMgr::get_LocalPolicy"] = E_FAIL; }},
      {"no current profile", [](machine::FirewallState& s) { s.failingCalls["INetFwPolicy::get_CurrentProfile"] = E_ACCESSDENIED; }},
  };
  for (const Case& c : cases) {
    machine::FirewallRule entry;
    entry.id = 1;
    entry.name = kName;
    Store([&](machine::FirewallState& state) {
      // The store is reset on every case so that only this case's failure applies.
      state = machine::FirewallState();
      c.breakIt(state);
    });
    AddFirewallEntry(true);
    EXPECT_TRUE(machine::ReadFirewall().rules.empty()) << c.what;

    Store([&](machine::FirewallState& state) { state.rules = {entry}; });
    WideOutputCapture console;
    RemoveFirewallEntry();
    EXPECT_EQ(machine::ReadFirewall().rules.size(), 1u) << c.what;
    EXPECT_EQ(console.Text(), L"") << c.what;
  }
}

TEST_F(FirewallEntryTest, UnreadableOnOffStateEndsTheStart) {
  Store([](machine::FirewallState& s) { s.failingCalls["INetFwProfile::get_FirewallEnabled"] = E_FAIL; });
  // Even with force set, a failing read of the on/off state stops the start before any rule is
  // added.
  AddFirewallEntry(true);
  EXPECT_TRUE(machine::ReadFirewall().rules.empty());
}

TEST_F(FirewallEntryTest, AFailingPropertyDoesNotKeepTheRuleOut) {
  Store([](machine::FirewallState& s) { s.failingCalls["INetFwRule::put_Description"] = E_INVALIDARG; });
  AddFirewallEntry(true);
  machine::FirewallRule expected = ExpectedRule();
  expected.description.clear();
  // The rule is stored with its description left empty.
  EXPECT_EQ(OnlyRule(), expected);
}

TEST_F(FirewallEntryTest, ARefusedRuleIsSilentlyLeftOut) {
  Store([](machine::FirewallState& s) { s.failingCalls["INetFwRules::Add"] = E_ACCESSDENIED; });
  AddFirewallEntry(true);
  EXPECT_TRUE(machine::ReadFirewall().rules.empty());
}

// The first thread enters the multithreaded apartment itself. The S_FALSE afterwards shows COM is
// still initialised; the two CoUninitialize calls balance the test's own two initialisations, and
// the final S_OK shows that AddFirewallEntry left the count as it found it.
TEST_F(FirewallEntryTest, ThreadKeepsItsApartment) {
  std::thread([this] {
    // A thread already in the multithreaded apartment stays in it, initialised once.
    ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    AddFirewallEntry(true);
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  EXPECT_EQ(machine::ReadFirewall().rules.size(), 1u);
  // Keeps the removal's console line out of the real output.
  WideOutputCapture console;
  std::thread([this] {
    // A thread outside every apartment leaves none behind.
    RemoveFirewallEntry();
    // S_OK shows that RemoveFirewallEntry uninitialised whatever it initialised on this thread.
    EXPECT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  EXPECT_TRUE(machine::ReadFirewall().rules.empty());
}

}  // namespace
