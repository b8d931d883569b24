#include "common/NumberText.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Halfway between the largest float and the next power of two: from here on a double rounds
// to infinity (the halfway value itself too, its tie going to the even side).
const double kFloatOverflow = 0x1.ffffffp127;

}  // namespace

int32_t ParseLong32(const char* text) {
  // Up to nine digits, signed or not and nothing after them, cannot overflow: the usual text.
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  int32_t quick = 0;
  int digits = 0;
  for (; digits < 9 && p[digits] >= '0' && p[digits] <= '9'; ++digits) quick = quick * 10 + (p[digits] - '0');
  if (digits > 0 && p[digits] == '\0') return negative ? -quick : quick;
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint32_t ParseULong32(const char* text) {
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Only one sign and no white space after it, as strtoul reads them.
  if (*p < '0' || *p > '9') return 0;
  const unsigned long long magnitude = std::strtoull(p, nullptr, 0);
  if (magnitude > UINT32_MAX) return UINT32_MAX;
  const uint32_t value = static_cast<uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

int64_t ParseLong64(const char* text) { return std::strtoll(text, nullptr, 10); }

uint64_t ParseULong64(const char* text) { return std::strtoull(text, nullptr, 0); }

float ParseFloat(const char* text) {
  const double d = std::strtod(text, nullptr);
  const double magnitude = std::fabs(d);
  // Narrowing a double beyond float's range is undefined in C++: round by hand there.
  if (std::isfinite(d) && magnitude > FLT_MAX) {
    if (magnitude >= kFloatOverflow) return d > 0 ? HUGE_VALF : -HUGE_VALF;
    return d > 0 ? FLT_MAX : -FLT_MAX;
  }
  return static_cast<float>(d);
}

double ParseDouble(const char* text) { return std::strtod(text, nullptr); }
