#pragma once
// The time stamps of log lines, so that tests time the service's pauses by its own clock.
#include <cstdint>
#include <string>

namespace test_support {

// The time stamp that begins a log line ("[YYYY-MM-DD HH:MM:SS.mmm] ..."), in milliseconds
// since 1970; -1 for a line without one.
int64_t LogLineMs(const std::string& line);

}  // namespace test_support
