/*
 * Defines the Windows scalar, string-pointer and handle types over basetsd.h's fixed-width ones,
 * together with the 64-bit split unions, the handle-type macro, integer limits and access-right
 * bits. The pointer names come in pairs, such as LPWSTR and PWSTR, that are the same type.
 */
#pragma once
// Basic character, integer and handle types. LONG and ULONG stay 32 bits as on Windows.
#include <basetsd.h>

#define VOID void
typedef char CHAR;
typedef wchar_t WCHAR;  // one UTF-16 code unit per element
typedef short SHORT;
typedef int LONG;
typedef unsigned int ULONG;
typedef unsigned short USHORT;
typedef unsigned char UCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef unsigned char BOOLEAN;
typedef BOOLEAN* PBOOLEAN;
typedef void* PVOID;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef LONG HRESULT;
typedef CHAR* PCHAR;
typedef CHAR* LPCH;
typedef CHAR* PSTR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef WCHAR* PWCHAR;
typedef WCHAR* LPWCH;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef WCHAR* PZZWSTR;
typedef const WCHAR* PCZZWSTR;
typedef LONG* PLONG;
typedef ULONG* PULONG;
typedef USHORT* PUSHORT;
typedef UCHAR* PUCHAR;
typedef SHORT* PSHORT;
typedef LONGLONG* PLONGLONG;
typedef ULONGLONG* PULONGLONG;
typedef ULONG_PTR KAFFINITY;
typedef uint32_t DWORD;
// LowPart and HighPart overlay QuadPart; on a little-endian machine, QuadPart 0x100000002 reads as
// LowPart 2, HighPart 1.
typedef union _LARGE_INTEGER {
  struct { DWORD LowPart; LONG HighPart; } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef union _ULARGE_INTEGER {
  struct { DWORD LowPart; DWORD HighPart; } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;
typedef struct _LUID { DWORD LowPart; LONG HighPart; } LUID, *PLUID;

// Each use makes its own struct, so two handle kinds are distinct pointer types, and passing one
// where the other is expected fails to compile.
#define DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__* name

#define MAXDWORD 0xffffffffu
#define MAXLONG 0x7fffffff

// Generic and standard access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
// DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER = 0xF0000; adding SYNCHRONIZE gives
// STANDARD_RIGHTS_ALL, 0x1F0000.
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define MAXIMUM_ALLOWED 0x02000000L
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L
