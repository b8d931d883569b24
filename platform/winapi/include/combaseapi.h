/*
 * Declares the COM calls for starting and ending COM on a thread, creating objects, setting call
 * security and handling task memory. A thread calls CoInitializeEx before CoCreateInstance, and
 * pairs each successful call with CoUninitialize. CoSetProxyBlanket then adjusts the security of
 * single proxies. Strings and buffers that COM hands back are freed with CoTaskMemFree.
 */
#pragma once
// COM run time: apartments, object creation, task memory.
#include <objidlbase.h>
#include <unknwn.h>

// COINIT_MULTITHREADED is 0, so it is what remains when no apartment bit is set and cannot be
// tested with &. For example, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE is 0x6.
typedef enum tagCOINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

typedef enum tagCLSCTX {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_INPROC_SERVER16 = 0x8,
  CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
// Worked values: CLSCTX_INPROC is 0x3, CLSCTX_SERVER is 0x15 and CLSCTX_ALL is 0x17. None of them
// includes CLSCTX_INPROC_SERVER16 (0x8).
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void WINAPI CoUninitialize();
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID* ppv);
// Process-wide call security, set once, before the first interface crosses to another process.
HRESULT WINAPI CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                                    SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                                    DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                                    DWORD dwCapabilities, void* pReserved3);
// The security of the calls made through one proxy.
HRESULT WINAPI CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                                 OLECHAR* pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel,
                                 RPC_AUTH_IDENTITY_HANDLE pAuthInfo, DWORD dwCapabilities);
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
void WINAPI CoTaskMemFree(LPVOID pv);
