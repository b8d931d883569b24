// The IP Helper route table over the machine's routes.
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

#include "TempMachine.h"

namespace {

class RouteTableApiTest : public test_support::MachineTest {
 protected:
  // Uses the two-call pattern. A null table with size 0 gets ERROR_INSUFFICIENT_BUFFER and the
  // needed size, then a buffer of that size gets the rows. The size must equal exactly a DWORD
  // count plus one row per entry. order is passed on as the sort flag.
  std::vector<MIB_IPFORWARDROW> Table(BOOL order = FALSE) {
    ULONG size = 0;
    EXPECT_EQ(GetIpForwardTable(nullptr, &size, order), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(size);
    auto* table = reinterpret_cast<PMIB_IPFORWARDTABLE>(buffer.data());
    EXPECT_EQ(GetIpForwardTable(table, &size, order), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(size, sizeof(DWORD) + table->dwNumEntries * sizeof(MIB_IPFORWARDROW));
    return std::vector<MIB_IPFORWARDROW>(table->table, table->table + table->dwNumEntries);
  }
};

TEST_F(RouteTableApiTest, RowsCarryTheMachinesRoutesInNetworkOrder) {
  // Unsorted, the rows keep the order the routes were set in. Addresses compare in network byte
  // order, as inet_addr returns them.
  machine_->SetRoutes({machine::Route::Make("10.0.0.0", "255.0.0.0", "10.1.2.3", 7, 50),
                       machine::Route::Make("0.0.0.0", "0.0.0.0", "192.168.5.1", 4, 10)});
  auto rows = Table();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].dwForwardNextHop, inet_addr("10.1.2.3"));
  EXPECT_EQ(rows[0].dwForwardMask, inet_addr("255.0.0.0"));
  EXPECT_EQ(rows[0].dwForwardIfIndex, 7u);
  EXPECT_EQ(rows[0].dwForwardMetric1, 50u);
  for (DWORD unused : {rows[0].dwForwardMetric2, rows[0].dwForwardMetric3, rows[0].dwForwardMetric4,
                       rows[0].dwForwardMetric5})
    EXPECT_EQ(unused, 0u);
  EXPECT_EQ(rows[0].dwForwardProto, static_cast<DWORD>(MIB_IPPROTO_NETMGMT));
  EXPECT_EQ(rows[0].dwForwardType, static_cast<DWORD>(MIB_IPROUTE_TYPE_INDIRECT));
  // Sorting puts the default route, set second, ahead of 10.0.0.0.
  EXPECT_EQ(Table(TRUE)[0].dwForwardDest, 0u);  // sorted by destination
  // A too-small size with a null table still gets the needed size back: 4 bytes of count plus two
  // rows.
  ULONG small = 8;
  EXPECT_EQ(GetIpForwardTable(nullptr, &small, FALSE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small, 4 + 2 * sizeof(MIB_IPFORWARDROW));
  // A null size pointer is invalid, and once the routes are cleared the call reports ERROR_NO_DATA
  // instead of a size.
  EXPECT_EQ(GetIpForwardTable(nullptr, nullptr, FALSE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  machine_->SetRoutes({});
  EXPECT_EQ(GetIpForwardTable(nullptr, &small, FALSE), static_cast<DWORD>(ERROR_NO_DATA));
}

TEST_F(RouteTableApiTest, SetIpForwardEntryChangesTheNamedRouteOnly) {
  machine_->SetRoutes({machine::Route::Make("0.0.0.0", "0.0.0.0", "192.168.1.1", 11, 25),
                       machine::Route::Make("0.0.0.0", "0.0.0.0", "192.168.1.1", 12, 30)});
  // The two routes differ only in interface and metric, so the row must be matched by interface as
  // well. Only row 1's metric changes from 30 to 5, and row 0 keeps 25.
  MIB_IPFORWARDROW row = Table()[1];
  row.dwForwardMetric1 = 5;
  ASSERT_EQ(SetIpForwardEntry(&row), static_cast<DWORD>(NO_ERROR));
  auto routes = machine_->Routes();
  EXPECT_EQ(routes[0].metric1, 25u);
  EXPECT_EQ(routes[1].metric1, 5u);

  // Each case alters one field of a fresh copy of row 0. The check after the loop shows that no
  // refused call changed the stored route.
  struct Case {
    const char* what;
    void (*change)(MIB_IPFORWARDROW&);
    DWORD error;
  } cases[] = {
      {"no such next hop", [](MIB_IPFORWARDROW& r) { r.dwForwardNextHop = inet_addr("10.9.9.9"); },
       ERROR_INVALID_PARAMETER},
      {"no such interface", [](MIB_IPFORWARDROW& r) { r.dwForwardIfIndex = 99; }, ERROR_FILE_NOT_FOUND},
      {"not network management", [](MIB_IPFORWARDROW& r) { r.dwForwardProto = MIB_IPPROTO_LOCAL; },
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& test : cases) {
    MIB_IPFORWARDROW changed = Table()[0];
    test.change(changed);
    EXPECT_EQ(SetIpForwardEntry(&changed), test.error) << test.what;
  }
  EXPECT_EQ(machine_->Routes()[0].metric1, 25u);
  EXPECT_EQ(SetIpForwardEntry(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Without SetRoutes, the first row is a default route through 192.168.1.1.
TEST_F(RouteTableApiTest, AFreshMachineHasADefaultRoute) {
  auto rows = Table();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].dwForwardDest, 0u);
  EXPECT_EQ(rows[0].dwForwardNextHop, inet_addr("192.168.1.1"));
}

}  // namespace
