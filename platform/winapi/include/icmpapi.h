#pragma once
// ICMP echo requests.
#include <windows.h>
#include <ipexport.h>

// INVALID_HANDLE_VALUE on failure.
HANDLE WINAPI IcmpCreateFile();
BOOL WINAPI IcmpCloseHandle(HANDLE IcmpHandle);
// The number of replies in ReplyBuffer, or 0 with the reason in GetLastError (an IP_ status
// such as IP_REQ_TIMED_OUT or IP_PACKET_TOO_BIG, or a system error).
DWORD WINAPI IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, LPVOID RequestData,
                          WORD RequestSize, PIP_OPTION_INFORMATION RequestOptions,
                          LPVOID ReplyBuffer, DWORD ReplySize, DWORD Timeout);
