// The IP Helper route functions over the machine's route table.
#include <windows.h>
#include <iphlpapi.h>

#include "shared/StoreFailures.h"

#include <machine/MachineDirectory.h>
#include <machine/RouteTable.h>

#include <algorithm>
#include <tuple>
#include <arpa/inet.h>

namespace {

// Builds a new RouteTable over the current machine directory on every call, so each API call sees
// the route table as it stands at that moment and nothing is kept between calls.
machine::RouteTable TheRoutes() { return machine::RouteTable(machine::MachineDirectory::Current()); }

// Assigns every field of the row, so the uninitialised local carries no stray values out; only
// metric1 is taken from the route, whatever metric2 to metric5 hold.
MIB_IPFORWARDROW ToRow(const machine::Route& route) {
  MIB_IPFORWARDROW row;
  row.dwForwardDest = route.destination;
  row.dwForwardMask = route.mask;
  row.dwForwardPolicy = route.policy;
  row.dwForwardNextHop = route.nextHop;
  row.dwForwardIfIndex = route.interfaceIndex;
  row.dwForwardType = route.type;
  row.dwForwardProto = route.protocol;
  row.dwForwardAge = route.age;
  row.dwForwardNextHopAS = route.nextHopAS;
  row.dwForwardMetric1 = route.metric1;
  // Windows keeps only the first metric and reports the others as 0.
  row.dwForwardMetric2 = 0;
  row.dwForwardMetric3 = 0;
  row.dwForwardMetric4 = 0;
  row.dwForwardMetric5 = 0;
  return row;
}

// Unlike ToRow, this keeps all five metrics, so a change passes the caller's metric2 to metric5
// through to the table unchanged.
machine::Route FromRow(const MIB_IPFORWARDROW& row) {
  machine::Route route;
  route.destination = row.dwForwardDest;
  route.mask = row.dwForwardMask;
  route.policy = row.dwForwardPolicy;
  route.nextHop = row.dwForwardNextHop;
  route.interfaceIndex = row.dwForwardIfIndex;
  route.type = row.dwForwardType;
  route.protocol = row.dwForwardProto;
  route.age = row.dwForwardAge;
  route.nextHopAS = row.dwForwardNextHopAS;
  route.metric1 = row.dwForwardMetric1;
  route.metric2 = row.dwForwardMetric2;
  route.metric3 = row.dwForwardMetric3;
  route.metric4 = row.dwForwardMetric4;
  route.metric5 = row.dwForwardMetric5;
  return route;
}

}  // namespace

DWORD WINAPI GetIpForwardTable(PMIB_IPFORWARDTABLE pIpForwardTable, PULONG pdwSize, BOOL bOrder) try {
  if (!pdwSize) return ERROR_INVALID_PARAMETER;
  std::vector<machine::Route> routes = TheRoutes().Rows();
  // An empty table fails here, before any size is computed, so a size query on a machine with no
  // routes gets ERROR_NO_DATA rather than a size.
  if (routes.empty()) return ERROR_NO_DATA;
  if (bOrder) {
    // Sorted by destination, then protocol, policy and next hop, as numbers in host order.
    std::stable_sort(routes.begin(), routes.end(), [](const machine::Route& a, const machine::Route& b) {
      auto key = [](const machine::Route& r) {
        return std::make_tuple(ntohl(r.destination), r.protocol, r.policy, ntohl(r.nextHop));
      };
      return key(a) < key(b);
    });
  }
  // The header count plus one row per route, with no padding as both are DWORD-aligned: 3 routes
  // of 14 DWORDs each need 4 + 3 * 56 = 172 bytes.
  ULONG needed = static_cast<ULONG>(sizeof(DWORD) + routes.size() * sizeof(MIB_IPFORWARDROW));
  // A null table is a size query: the caller gets the needed size with ERROR_INSUFFICIENT_BUFFER,
  // allocates, and calls again.
  if (!pIpForwardTable || *pdwSize < needed) {
    *pdwSize = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  pIpForwardTable->dwNumEntries = static_cast<DWORD>(routes.size());
  for (size_t i = 0; i < routes.size(); ++i) pIpForwardTable->table[i] = ToRow(routes[i]);
  return NO_ERROR;
} catch (...) {
  // Failures thrown by the route table become the Windows code stored for the current failure.
  return winapi::CurrentFailureCode();
}

DWORD WINAPI SetIpForwardEntry(PMIB_IPFORWARDROW pRoute) try {
  // Only routes of network management may be changed through this call.
  if (!pRoute || pRoute->dwForwardProto != MIB_IPPROTO_NETMGMT) return ERROR_INVALID_PARAMETER;
  // Results 2 and 87 from Change are returned as ERROR_FILE_NOT_FOUND and ERROR_INVALID_PARAMETER;
  // any other value is returned as it is.
  uint32_t result = TheRoutes().Change(FromRow(*pRoute));
  return result == 2 ? ERROR_FILE_NOT_FOUND : result == 87 ? ERROR_INVALID_PARAMETER : result;
} catch (...) {
  return winapi::CurrentFailureCode();
}
