#pragma once
// The IP Helper over the machine's IPv4 route table.
#include <iprtrmib.h>
#include <minwindef.h>

DWORD WINAPI GetIpForwardTable(PMIB_IPFORWARDTABLE pIpForwardTable, PULONG pdwSize, BOOL bOrder);
DWORD WINAPI SetIpForwardEntry(PMIB_IPFORWARDROW pRoute);
