#pragma once
// The run-time library's bounded wide-to-narrow conversions (declared by <stdlib.h> on Windows).
#include <cstddef>

typedef int errno_t;

// Converts wcstr through the current C locale into mbstr (sizeInBytes bytes, always
// terminated); count limits the bytes stored (_TRUNCATE cuts to fit). *pReturnValue counts
// the bytes written with the terminator. 0, STRUNCATE (cut to fit by _TRUNCATE), EINVAL,
// ERANGE or EILSEQ.
errno_t wcstombs_s(size_t* pReturnValue, char* mbstr, size_t sizeInBytes, const wchar_t* wcstr,
                   size_t count);
#ifndef _TRUNCATE
#define _TRUNCATE ((size_t)-1)
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
