// The machine's network adapters: defaults, persistence of every field, test controls.
#include <machine/Machine.h>
#include <machine/NetworkAdapters.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TempMachine.h"

namespace {

using machine::NetworkAdapter;
using machine::NetworkAdapterTable;

class NetworkAdaptersTest : public test_support::MachineTest {
 protected:
  // Reads the adapters' state file from the machine directory as one string.
  std::string StateFileText() const {
    std::ifstream in(machine_.Directory() + "/network_adapters.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// The first NetworkAdapters call on a fresh machine returns the defaults and also leaves them in
// the state file, which the end of this test checks.
TEST_F(NetworkAdaptersTest, FreshMachineHasAWiredAndAWirelessAdapterWrittenAtFirstUse) {
  std::vector<NetworkAdapter> adapters = machine_->NetworkAdapters();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].index, 7u);
  EXPECT_EQ(adapters[0].connectionId, L"Ethernet");
  EXPECT_EQ(adapters[1].index, 12u);
  EXPECT_EQ(adapters[1].connectionId, L"Wi-Fi");
  for (const NetworkAdapter& adapter : adapters) {
    EXPECT_TRUE(adapter.netEnabled);
    EXPECT_FALSE(adapter.description.isNull);
  }
  // Whole-vector equality, so the field checks above pin only part of what DefaultAdapters holds.
  EXPECT_EQ(adapters, NetworkAdapterTable::DefaultAdapters());
  // The user finds the adapters and their state in the machine directory.
  std::string text = StateFileText();
  // The file stores fields as name=value text; a true netEnabled is written as 1.
  EXPECT_NE(text.find("index=7"), std::string::npos);
  EXPECT_NE(text.find("netEnabled=1"), std::string::npos);
}

// Round-trips one adapter built from edge values, next to an ordinary one, through
// SetNetworkAdapters and a fresh read.
TEST_F(NetworkAdaptersTest, EveryFieldSurvivesTheFile) {
  NetworkAdapter odd;
  // 4294967295 is the largest value a uint32_t holds.
  odd.index = 4294967295u;
  odd.description = machine::NullableText();
  odd.macAddress = L"";  // empty, not null
  // Commas, '=', '%' and blanks are characters a text format could use as separators or escapes,
  // so they must be escaped on write and restored on read.
  odd.connectionId = L"Local Area Connection, 2 = x%y";
  odd.netEnabled = false;
  odd.enableSupported = false;
  odd.disableReturn = 5;
  odd.ipAddresses = {L"10.0.0.1", L"a,b", L"with space"};
  odd.ipSubnets = {};
  odd.dhcpEnabled = false;
  // A non-ASCII wide character, so text is not narrowed on the way to the file.
  odd.dnsServers = {L"\x263A"};
  odd.releaseDhcpLeaseReturn = 83;
  odd.enableStaticReturn = 1;
  odd.setDnsServersReturn = 70;
  NetworkAdapter plain = NetworkAdapterTable::DefaultAdapters()[0];
  // odd goes first and plain second; stored[0] and stored[1] check that the order is kept.
  machine_->SetNetworkAdapters({odd, plain});

  std::vector<NetworkAdapter> stored = machine_->NetworkAdapters();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], odd);
  EXPECT_TRUE(stored[0].description.isNull);
  EXPECT_EQ(stored[0].macAddress, machine::NullableText(L""));
  EXPECT_EQ(stored[1], plain);

  // Emptied on purpose stays empty.
  machine_->SetNetworkAdapters({});
  // An empty list is stored as empty and is not refilled with the defaults on the next read.
  EXPECT_TRUE(machine_->NetworkAdapters().empty());
}

// The failingCalls map lives in the same table as the adapters and is read and written with them.
TEST_F(NetworkAdaptersTest, FailingCallsAreKeptBesideTheAdapters) {
  NetworkAdapterTable table(machine_.Directory());
  // Update hands the state to the lambda to change in place. Find(7) is dereferenced without a
  // check because adapter 7 is one of the defaults.
  table.Update([](machine::NetworkAdapterState& state) {
    state.failingCalls["IWbemLocator::ConnectServer"] = static_cast<int32_t>(0x80041003);
    state.Find(7)->netEnabled = false;
  });
  machine::NetworkAdapterState state = table.Read();
  EXPECT_EQ(state.failingCalls.at("IWbemLocator::ConnectServer"), static_cast<int32_t>(0x80041003));
  EXPECT_FALSE(state.Find(7)->netEnabled);
  // Find returns nullptr for an index that no adapter has.
  EXPECT_EQ(state.Find(8), nullptr);
}

}  // namespace
