// The firewall helper's operations that the entry does not use, and its behaviour without the
// interfaces it needs.
#include <windows.h>
#include <netfw.h>

#include <machine/Firewall.h>
#include <machine/WindowsVersion.h>

#include <gtest/gtest.h>

#include "FirewallHelper.h"
#include "TempMachine.h"

namespace {

// Drives a FirewallHelper against the test machine's firewall store. Most tests call Initialize
// first, run one or more operations, then read the store back with machine::ReadFirewall to see
// what changed. Others first seed the store through machine::UpdateFirewall: a profile state, an
// open-port entry, or a failingCalls entry that makes the named firewall call return the given
// HRESULT. A Windows version written with machine::WriteWindowsVersion decides which interfaces
// Initialize can reach. A helper that was never initialised is checked to answer S_FALSE
// everywhere and leave the store as it was.
class FirewallHelperTest : public test_support::MachineTest {};

TEST_F(FirewallHelperTest, GloballyOpenPorts) {
  FirewallHelper firewall;
  ASSERT_EQ(firewall.Initialize(), S_OK);
  // Starts true so the check below shows that IsPortOpen wrote false for a port the store has no
  // entry for.
  bool open = true;
  EXPECT_EQ(firewall.IsPortOpen(6621, NET_FW_IP_PROTOCOL_TCP, open), S_OK);
  EXPECT_FALSE(open);

  // Without a name nothing is opened.
  EXPECT_EQ(firewall.OpenPort(6621, NET_FW_IP_PROTOCOL_TCP, L""), S_OK);
  EXPECT_TRUE(machine::ReadFirewall().openPorts.empty());

  EXPECT_EQ(firewall.OpenPort(6621, NET_FW_IP_PROTOCOL_TCP, L"Command channel"), S_OK);
  std::vector<machine::FirewallOpenPort> ports = machine::ReadFirewall().openPorts;
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].name, L"Command channel");
  EXPECT_EQ(ports[0].port, 6621);
  EXPECT_EQ(ports[0].protocol, NET_FW_IP_PROTOCOL_TCP);
  // The lookup goes by number and protocol together, so the same 6621 under UDP below still reads
  // as closed.
  EXPECT_EQ(firewall.IsPortOpen(6621, NET_FW_IP_PROTOCOL_TCP, open), S_OK);
  EXPECT_TRUE(open);
  EXPECT_EQ(firewall.IsPortOpen(6621, NET_FW_IP_PROTOCOL_UDP, open), S_OK);
  EXPECT_FALSE(open);

  // An open port is not opened again.
  EXPECT_EQ(firewall.OpenPort(6621, NET_FW_IP_PROTOCOL_TCP, L"Other name"), S_OK);
  EXPECT_EQ(machine::ReadFirewall().openPorts[0].name, L"Command channel");

  // ClosePort takes out the single entry that OpenPort made, leaving the store's port list empty
  // again.
  EXPECT_EQ(firewall.ClosePort(6621, NET_FW_IP_PROTOCOL_TCP), S_OK);
  EXPECT_TRUE(machine::ReadFirewall().openPorts.empty());
}

TEST_F(FirewallHelperTest, TurnOnAndOff) {
  FirewallHelper firewall;
  ASSERT_EQ(firewall.Initialize(), S_OK);
  EXPECT_EQ(firewall.TurnOff(), S_OK);
  EXPECT_FALSE(machine::ReadFirewall().CurrentEnabled());
  // Switching off a firewall that is already off still answers S_OK and leaves it off.
  EXPECT_EQ(firewall.TurnOff(), S_OK);
  EXPECT_FALSE(machine::ReadFirewall().CurrentEnabled());
  EXPECT_EQ(firewall.TurnOn(), S_OK);
  EXPECT_TRUE(machine::ReadFirewall().CurrentEnabled());
  // Starts false so the true below shows IsFirewallOn wrote the value it read.
  bool on = false;
  EXPECT_EQ(firewall.IsFirewallOn(on), S_OK);
  EXPECT_TRUE(on);
}

TEST_F(FirewallHelperTest, AFirewallAlreadyInTheAskedStateIsNotSwitched) {
  // The current profiles start disabled and every write of FirewallEnabled is made to fail.
  // TurnOff's S_OK therefore shows that no write was tried, while TurnOn has to write and passes
  // the failure back.
  machine::UpdateFirewall([](machine::FirewallState& s) {
    s.SetEnabled(s.currentProfileTypes, false);
    s.failingCalls["INetFwProfile::put_FirewallEnabled"] = E_ACCESSDENIED;
  });
  FirewallHelper firewall;
  ASSERT_EQ(firewall.Initialize(), S_OK);
  EXPECT_EQ(firewall.TurnOff(), S_OK);
  EXPECT_EQ(firewall.TurnOn(), E_ACCESSDENIED);
}

TEST_F(FirewallHelperTest, AnOpenPortEntryCountsOnlyWhenEnabled) {
  struct Case {
    const char* what;
    bool enabled;
    HRESULT readFailure;
    HRESULT result;
  } cases[] = {
      {"disabled", false, S_OK, S_OK},
      {"enabled, unreadable", true, E_FAIL, E_FAIL},
  };
  // Both cases leave open false: a disabled entry reads as closed with S_OK, and an enabled entry
  // whose Enabled read fails returns that failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine::UpdateFirewall([&](machine::FirewallState& s) {
      machine::FirewallOpenPort port;
      port.name = L"Command channel";
      port.port = 6621;
      port.enabled = c.enabled;
      s.openPorts = {port};
      // Cleared on every case so the failure injected for one case does not carry into the next.
      s.failingCalls.clear();
      if (c.readFailure != S_OK) s.failingCalls["INetFwOpenPort::get_Enabled"] = c.readFailure;
    });
    FirewallHelper firewall;
    ASSERT_EQ(firewall.Initialize(), S_OK);
    bool open = true;
    EXPECT_EQ(firewall.IsPortOpen(6621, NET_FW_IP_PROTOCOL_TCP, open), c.result);
    EXPECT_FALSE(open);
  }
}

TEST_F(FirewallHelperTest, CurrentProfileTypes) {
  machine::UpdateFirewall([](machine::FirewallState& s) {
    s.currentProfileTypes = NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PUBLIC;
  });
  {
    FirewallHelper firewall;
    ASSERT_EQ(firewall.Initialize(), S_OK);
    EXPECT_EQ(firewall.GetCurrentProfileTypes(), NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PUBLIC);
  }
  machine::WindowsVersion xp;
  xp.major = 5;
  xp.minor = 1;
  machine::WriteWindowsVersion(xp);
  FirewallHelper firewall;
  ASSERT_EQ(firewall.Initialize(), S_OK);
  EXPECT_EQ(firewall.GetCurrentProfileTypes(), 0);
  // A non-null value that the test never dereferences, so the check below proves GetRules wrote
  // nullptr.
  INetFwRules* rules = reinterpret_cast<INetFwRules*>(1);
  EXPECT_EQ(firewall.GetRules(&rules), S_FALSE);
  EXPECT_EQ(rules, nullptr);
}

TEST_F(FirewallHelperTest, WithoutInterfacesEveryOperationAnswersSFalse) {
  FirewallHelper firewall;  // not initialised
  bool flag = true;
  EXPECT_EQ(firewall.IsFirewallOn(flag), S_FALSE);
  // IsFirewallOn leaves the flag as it found it, at true.
  EXPECT_TRUE(flag);
  EXPECT_EQ(firewall.IsApplicationAuthorized(L"C:\\a.exe", flag), S_FALSE);
  EXPECT_EQ(firewall.AddApplication(L"C:\\a.exe", L"A"), S_FALSE);
  EXPECT_EQ(firewall.RemoveApplication(L"C:\\a.exe", L"A"), S_FALSE);
  EXPECT_EQ(firewall.RuleExists(nullptr, L"A", flag), S_FALSE);
  // By here the flag has been cleared, by IsApplicationAuthorized or by RuleExists, even though
  // both answered S_FALSE.
  EXPECT_FALSE(flag);
  EXPECT_EQ(firewall.AddRule(nullptr, L"C:\\a.exe", L"A"), S_FALSE);
  EXPECT_EQ(firewall.RemoveRule(nullptr, L"A"), S_FALSE);
  EXPECT_EQ(firewall.OpenPort(80, NET_FW_IP_PROTOCOL_TCP, L"Web"), S_FALSE);
  EXPECT_EQ(firewall.ClosePort(80, NET_FW_IP_PROTOCOL_TCP), S_FALSE);
  EXPECT_EQ(firewall.IsPortOpen(80, NET_FW_IP_PROTOCOL_TCP, flag), S_FALSE);
  EXPECT_EQ(firewall.TurnOn(), S_FALSE);
  EXPECT_EQ(firewall.TurnOff(), S_FALSE);
  EXPECT_EQ(firewall.GetCurrentProfileTypes(), 0);
  machine::FirewallState state = machine::ReadFirewall();
  EXPECT_TRUE(state.rules.empty());
  EXPECT_TRUE(state.applications.empty());
  EXPECT_TRUE(state.openPorts.empty());
  // The default store reads as enabled, so TurnOff did not act either.
  EXPECT_TRUE(state.CurrentEnabled());
}

TEST_F(FirewallHelperTest, InitializeReportsTheProfilesWayOnly) {
  machine::WindowsVersion xp;
  xp.major = 5;
  xp.minor = 1;
  machine::WriteWindowsVersion(xp);
  {
    // No rule interface before Windows 6: not a failure.
    FirewallHelper firewall;
    EXPECT_EQ(firewall.Initialize(), S_OK);
  }
  // Making creation of the profile manager fail shows that its failure is what Initialize returns.
  machine::UpdateFirewall([](machine::FirewallState& s) { s.failingCalls["NetFwMgr"] = E_ACCESSDENIED; });
  FirewallHelper firewall;
  EXPECT_EQ(firewall.Initialize(), E_ACCESSDENIED);
}

}  // namespace
