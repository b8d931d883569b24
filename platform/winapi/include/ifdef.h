/*
 * Defines interface index types; zero marks an unspecified interface.
 */
#pragma once
// Network interface identifiers.
#include <minwindef.h>

typedef ULONG NET_IFINDEX, *PNET_IFINDEX;
typedef NET_IFINDEX IF_INDEX, *PIF_INDEX;
#define NET_IFINDEX_UNSPECIFIED ((NET_IFINDEX)0)
