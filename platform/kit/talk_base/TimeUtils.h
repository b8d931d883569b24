#pragma once
// A monotonic clock in milliseconds, for time-outs and delays.
#include <cstdint>

namespace talk_base {

int64_t TimeMillis();

}  // namespace talk_base
