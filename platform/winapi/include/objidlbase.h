/*
 * Declares the types a client uses to set authentication on calls through a COM proxy.
 * SOLE_AUTHENTICATION_SERVICE describes one service, EOLE_AUTHENTICATION_CAPABILITIES holds flags
 * that combine with OR, and IClientSecurity reads or replaces the settings of one proxy.
 */
#pragma once
// COM security: authentication services, capabilities and the blanket of a proxy.
#include <rpcdce.h>
#include <unknwn.h>

typedef struct tagSOLE_AUTHENTICATION_SERVICE {
  DWORD dwAuthnSvc;
  DWORD dwAuthzSvc;
  OLECHAR* pPrincipalName;
  HRESULT hr;
} SOLE_AUTHENTICATION_SERVICE, *PSOLE_AUTHENTICATION_SERVICE;

// Every value except EOAC_NONE is a distinct single bit, so several combine with OR; they are not
// listed in bit order.
typedef enum tagEOLE_AUTHENTICATION_CAPABILITIES {
  EOAC_NONE = 0x0,
  EOAC_MUTUAL_AUTH = 0x1,
  EOAC_STATIC_CLOAKING = 0x20,
  EOAC_DYNAMIC_CLOAKING = 0x40,
  EOAC_ANY_AUTHORITY = 0x80,
  EOAC_MAKE_FULLSIC = 0x100,
  EOAC_DEFAULT = 0x800,
  EOAC_SECURE_REFS = 0x2,
  EOAC_ACCESS_CONTROL = 0x4,
  EOAC_APPID = 0x8,
  EOAC_DYNAMIC = 0x10,
  EOAC_REQUIRE_FULLSIC = 0x200,
  EOAC_AUTO_IMPERSONATE = 0x400,
  EOAC_DISABLE_AAA = 0x1000,
  EOAC_NO_CUSTOM_MARSHAL = 0x2000,
  EOAC_RESERVED1 = 0x4000,
} EOLE_AUTHENTICATION_CAPABILITIES;

// -1 cast to a pointer is a sentinel distinct from NULL and from any real string, so a caller can
// ask for the default instead of passing none.
#define COLE_DEFAULT_PRINCIPAL ((OLECHAR*)(INT_PTR)-1)
#define COLE_DEFAULT_AUTHINFO ((void*)(INT_PTR)-1)

extern "C" const IID IID_IClientSecurity;

// What a proxy offers to set the security of the calls made through it.
struct IClientSecurity : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryBlanket(IUnknown* pProxy, DWORD* pAuthnSvc, DWORD* pAuthzSvc,
                                                 OLECHAR** pServerPrincName, DWORD* pAuthnLevel,
                                                 DWORD* pImpLevel, void** pAuthInfo, DWORD* pCapabilites) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                                               OLECHAR* pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel,
                                               void* pAuthInfo, DWORD dwCapabilities) = 0;
  // The copy is a separate proxy whose settings can change without affecting pProxy.
  virtual HRESULT STDMETHODCALLTYPE CopyProxy(IUnknown* pProxy, IUnknown** ppCopy) = 0;
};
