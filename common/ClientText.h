#pragma once
// Text that a client sent, made fit for a log line: one line, of bounded length, that no
// client can make look like another log line.
#include <cstddef>
#include <string>

// At most this many bytes of the client's text appear in a line.
constexpr size_t kClientTextLogLimit = 256;

// Backslash, control characters and bytes above 0x7E are written as "\n", "\r", "\t", "\\"
// or "\xHH"; a longer text is cut after limit bytes and ends with "...(N bytes)".
std::string ClientText(const std::string& text, size_t limit = kClientTextLogLimit);
