/*
 * Declares the Winsock surface over the types of windows.h and the address structures of ws2def.h
 * and inaddr.h. A caller calls WSAStartup before any socket call and WSACleanup after the last
 * one, and reads failures with WSAGetLastError. In the event-select model, a socket's FD_ events
 * are tied to a WSAEVENT and several events are waited on together; WSAEnumNetworkEvents then
 * tells which fired and with what error.
 */
#pragma once
// Windows Sockets 2: the BSD-style calls, Winsock start-up and errors, and the event-select
// model (WSAEventSelect, WSAEnumNetworkEvents, WSAWaitForMultipleEvents).
#include <windows.h>
#include <ws2def.h>
#include <inaddr.h>

#define WSAAPI

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;

// SOCKET is unsigned, so failure is INVALID_SOCKET, all bits set, and must be tested with ==, not
// < 0.
typedef UINT_PTR SOCKET;
#define INVALID_SOCKET (SOCKET)(~0)
#define SOCKET_ERROR (-1)

// Equal to MAXLONG; passed to listen, it asks for the largest backlog the stack allows.
#define SOMAXCONN 0x7fffffff

#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008

// A non-zero l_onoff turns lingering on, and l_linger is then the time in seconds that close waits
// for unsent data.
typedef struct linger {
  u_short l_onoff;
  u_short l_linger;
} LINGER, *PLINGER, *LPLINGER;

#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

// ioctlsocket commands, encoded with a 4-byte argument size as on Windows.
#define IOCPARM_MASK 0x7f
#define IOC_VOID 0x20000000
#define IOC_OUT 0x40000000
#define IOC_IN 0x80000000
// IOC_OUT 0x40000000 | (4 << 16 = 0x40000) | ('f' << 8 = 0x6600) | 127 gives 0x4004667F; FIONBIO
// uses IOC_IN and 126 instead, giving 0x8004667E before the cast.
#define FIONREAD ((long)(IOC_OUT | ((4 & IOCPARM_MASK) << 16) | ('f' << 8) | 127))
#define FIONBIO ((long)(IOC_IN | ((4 & IOCPARM_MASK) << 16) | ('f' << 8) | 126))

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

// The 64-bit field order.
typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  // One char more than each length, for the terminating null: 257 and 129 bytes.
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

typedef struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
} HOSTENT, *PHOSTENT, *LPHOSTENT;
// The first address in the list, h_length bytes in network byte order.
#define h_addr h_addr_list[0]

int WSAAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSAAPI WSACleanup();
int WSAAPI WSAGetLastError();
void WSAAPI WSASetLastError(int iError);

SOCKET WSAAPI socket(int af, int type, int protocol);
int WSAAPI closesocket(SOCKET s);
int WSAAPI bind(SOCKET s, const struct sockaddr* name, int namelen);
int WSAAPI listen(SOCKET s, int backlog);
SOCKET WSAAPI accept(SOCKET s, struct sockaddr* addr, int* addrlen);
int WSAAPI connect(SOCKET s, const struct sockaddr* name, int namelen);
int WSAAPI send(SOCKET s, const char* buf, int len, int flags);
int WSAAPI recv(SOCKET s, char* buf, int len, int flags);
int WSAAPI sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                  int tolen);
int WSAAPI recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from,
                    int* fromlen);
int WSAAPI shutdown(SOCKET s, int how);
int WSAAPI ioctlsocket(SOCKET s, long cmd, u_long* argp);
int WSAAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int WSAAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int WSAAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen);
int WSAAPI getpeername(SOCKET s, struct sockaddr* name, int* namelen);

u_short WSAAPI htons(u_short hostshort);
u_long WSAAPI htonl(u_long hostlong);
u_short WSAAPI ntohs(u_short netshort);
u_long WSAAPI ntohl(u_long netlong);
unsigned long WSAAPI inet_addr(const char* cp);
char* WSAAPI inet_ntoa(struct in_addr in);

struct hostent* WSAAPI gethostbyname(const char* name);

// The event-select model. A WSAEVENT is a manual-reset event of synchapi.
typedef HANDLE WSAEVENT;
typedef WSAEVENT* LPWSAEVENT;
#define WSA_INVALID_EVENT ((WSAEVENT)NULL)
#define WSA_MAXIMUM_WAIT_EVENTS (MAXIMUM_WAIT_OBJECTS)
#define WSA_WAIT_EVENT_0 (WAIT_OBJECT_0)
#define WSA_WAIT_IO_COMPLETION (WAIT_IO_COMPLETION)
#define WSA_WAIT_TIMEOUT (WAIT_TIMEOUT)
#define WSA_WAIT_FAILED (WAIT_FAILED)
#define WSA_INFINITE (INFINITE)

#define FD_READ_BIT 0
#define FD_READ (1 << FD_READ_BIT)
#define FD_WRITE_BIT 1
#define FD_WRITE (1 << FD_WRITE_BIT)
#define FD_OOB_BIT 2
#define FD_OOB (1 << FD_OOB_BIT)
#define FD_ACCEPT_BIT 3
#define FD_ACCEPT (1 << FD_ACCEPT_BIT)
#define FD_CONNECT_BIT 4
#define FD_CONNECT (1 << FD_CONNECT_BIT)
#define FD_CLOSE_BIT 5
#define FD_CLOSE (1 << FD_CLOSE_BIT)
#define FD_MAX_EVENTS 10
// (1 << 10) - 1 = 0x3FF, the ten event bits, of which six are named above.
#define FD_ALL_EVENTS ((1 << FD_MAX_EVENTS) - 1)

typedef struct _WSANETWORKEVENTS {
  long lNetworkEvents;
  // Indexed by the _BIT numbers: a connect attempt's error is iErrorCode[FD_CONNECT_BIT], index 4,
  // and is meaningful when FD_CONNECT is set in lNetworkEvents.
  int iErrorCode[FD_MAX_EVENTS];
} WSANETWORKEVENTS, *LPWSANETWORKEVENTS;

WSAEVENT WSAAPI WSACreateEvent();
BOOL WSAAPI WSACloseEvent(WSAEVENT hEvent);
BOOL WSAAPI WSASetEvent(WSAEVENT hEvent);
BOOL WSAAPI WSAResetEvent(WSAEVENT hEvent);
// lNetworkEvents is an OR of FD_ values, such as FD_READ | FD_CLOSE = 0x21.
int WSAAPI WSAEventSelect(SOCKET s, WSAEVENT hEventObject, long lNetworkEvents);
int WSAAPI WSAEnumNetworkEvents(SOCKET s, WSAEVENT hEventObject,
                                LPWSANETWORKEVENTS lpNetworkEvents);
// With fWaitAll FALSE, returns WSA_WAIT_EVENT_0 + i when lphEvents[i] ended the wait, or
// WSA_WAIT_TIMEOUT after dwTimeout milliseconds; cEvents may not exceed WSA_MAXIMUM_WAIT_EVENTS.
DWORD WSAAPI WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll,
                                      DWORD dwTimeout, BOOL fAlertable);
