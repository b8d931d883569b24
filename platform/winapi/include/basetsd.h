/*
 * Gives the Windows integer type names in terms of <cstdint>. The _PTR types follow intptr_t and
 * uintptr_t, so they match the target's pointer width, and SIZE_T and SSIZE_T are built on them.
 */
#pragma once
// Fixed-width and pointer-sized integer types.
#include <cstddef>
#include <cstdint>

typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int64_t LONG64;
typedef uint64_t ULONG64;
typedef uint64_t DWORD64;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR SSIZE_T;
typedef SIZE_T* PSIZE_T;
typedef ULONG_PTR* PULONG_PTR;
typedef DWORD_PTR* PDWORD_PTR;
