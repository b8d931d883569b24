/*
 * IP-level socket option numbers and address text buffer sizes.
 */
#pragma once
// IP-level socket options.
#include <ws2def.h>

#define IP_TOS 3
#define IP_TTL 4
#define IP_DONTFRAGMENT 14

#define INET_ADDRSTRLEN 22
#define INET6_ADDRSTRLEN 65
