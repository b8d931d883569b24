/*
 * Reads the time stamp that begins a log line and turns the civil date into days since 1970, then
 * into milliseconds, so MsBetween can subtract the stamps of two marker lines.
 */
#include "LogTime.h"

#include <cstdio>
#include <sstream>

namespace test_support {

int64_t LogLineMs(const std::string& line) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  if (std::sscanf(line.c_str(), "[%4d-%2d-%2d %2d:%2d:%2d.%3d]", &year, &month, &day, &hour, &minute, &second,
                  &ms) != 7) {
    return -1;
  }
  // Days since 1970-01-01 of the civil date.
  const int y = year - (month <= 2);
  // Years are counted from March so that the leap day falls at their end.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2024-03-01: y 2024, era 5, yoe 24, doy 0, doe 8766, days 730485 + 8766 - 719468 = 19783.
  const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + ms;
}

int64_t MsBetween(const std::string& log, const std::string& from, const std::string& to) {
  int64_t begin = -1, end = -1;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // Only the first line holding each marker counts, and one line holding both sets both.
    if (begin < 0 && line.find(from) != std::string::npos) begin = LogLineMs(line);
    if (end < 0 && line.find(to) != std::string::npos) end = LogLineMs(line);
  }
  return begin < 0 || end < 0 ? -1 : end - begin;
}

}  // namespace test_support
