#pragma once
// Number conversions of text as the C library of a 32-bit Windows program does them
// (long and unsigned long are 32 bits wide there): the leading number, 0 without digits,
// saturating at the limits of the result type.
#include <cstdint>

// atol: optional white space and sign, then decimal digits.
int32_t ParseLong32(const char* text);
// strtoul with base 0: decimal, hexadecimal after "0x", octal after "0"; a minus sign negates
// modulo 2 to the 32nd.
uint32_t ParseULong32(const char* text);
// The same in 64 bits.
int64_t ParseLong64(const char* text);
uint64_t ParseULong64(const char* text);
// atof narrowed to float with rounding to nearest: values that round beyond float's range
// become infinite.
float ParseFloat(const char* text);
double ParseDouble(const char* text);
