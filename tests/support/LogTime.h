#pragma once
// The time stamps of log lines, so that tests time the service's pauses by its own clock.
#include <cstdint>
#include <string>

namespace test_support {

// The time stamp that begins a log line ("[YYYY-MM-DD HH:MM:SS.mmm] ..."), in milliseconds
// since 1970; -1 for a line without one.
int64_t LogLineMs(const std::string& line);

// Milliseconds from the first line of the log text that holds from to the first that holds
// to; -1 when either is missing.
int64_t MsBetween(const std::string& log, const std::string& from, const std::string& to);

}  // namespace test_support
