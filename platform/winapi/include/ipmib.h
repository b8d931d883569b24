/*
 * Defines one IPv4 forwarding row and the table that holds such rows, with enums for the route
 * type and for the protocol that learned the route. The type and protocol fields each sit in a
 * union, so the same 32 bits read as a raw DWORD or as the enum.
 */
#pragma once
// The IPv4 route table records of the IP Helper. Addresses are in network byte order.
#include <ifdef.h>
#include <minwindef.h>

#ifndef ANY_SIZE
#define ANY_SIZE 1
#endif

// Both enums start at 1, so a zeroed row holds neither a valid route type nor a valid protocol.
typedef enum {
  MIB_IPROUTE_TYPE_OTHER = 1,
  MIB_IPROUTE_TYPE_INVALID = 2,
  MIB_IPROUTE_TYPE_DIRECT = 3,
  MIB_IPROUTE_TYPE_INDIRECT = 4,
} MIB_IPFORWARD_TYPE;

typedef enum {
  MIB_IPPROTO_OTHER = 1,
  MIB_IPPROTO_LOCAL = 2,
  MIB_IPPROTO_NETMGMT = 3,
  MIB_IPPROTO_ICMP = 4,
  MIB_IPPROTO_EGP = 5,
  MIB_IPPROTO_GGP = 6,
  MIB_IPPROTO_HELLO = 7,
  MIB_IPPROTO_RIP = 8,
  MIB_IPPROTO_IS_IS = 9,
  MIB_IPPROTO_ES_IS = 10,
  MIB_IPPROTO_CISCO = 11,
  MIB_IPPROTO_BBN = 12,
  MIB_IPPROTO_OSPF = 13,
  MIB_IPPROTO_BGP = 14,
  MIB_IPPROTO_NT_AUTOSTATIC = 10002,
  MIB_IPPROTO_NT_STATIC = 10006,
  MIB_IPPROTO_NT_STATIC_NON_DOD = 10007,
} MIB_IPFORWARD_PROTO;

typedef struct _MIB_IPFORWARDROW {
  DWORD dwForwardDest;
  DWORD dwForwardMask;
  DWORD dwForwardPolicy;
  DWORD dwForwardNextHop;
  IF_INDEX dwForwardIfIndex;
  union {
    DWORD dwForwardType;
    MIB_IPFORWARD_TYPE ForwardType;
  };
  union {
    DWORD dwForwardProto;
    MIB_IPFORWARD_PROTO ForwardProto;
  };
  DWORD dwForwardAge;
  DWORD dwForwardNextHopAS;
  DWORD dwForwardMetric1;
  DWORD dwForwardMetric2;
  DWORD dwForwardMetric3;
  DWORD dwForwardMetric4;
  DWORD dwForwardMetric5;
} MIB_IPFORWARDROW, *PMIB_IPFORWARDROW;

typedef struct _MIB_IPFORWARDTABLE {
  DWORD dwNumEntries;
  // Holds dwNumEntries rows whatever the declared bound, so a buffer for n rows must reach n - 1
  // rows past the end of the struct.
  MIB_IPFORWARDROW table[ANY_SIZE];
} MIB_IPFORWARDTABLE, *PMIB_IPFORWARDTABLE;
