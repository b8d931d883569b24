/*
 * Defines the 16-byte GUID layout with its IID and CLSID aliases and pointer and reference
 * typedefs. Every equality test, through the == and != operators or the IsEqualIID and
 * IsEqualCLSID macros, goes through IsEqualGUID.
 */
#pragma once
// GUIDs: 16 bytes, compared field by field.
#include <minwindef.h>
#include <cstring>

typedef struct _GUID {
  uint32_t Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Uses memcmp over all 16 bytes; the 4+2+2+8 field sizes leave no padding, so only field bytes are
// compared.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
