#pragma once
// What /proc tells of a process, for the benchmarks that measure the service or themselves.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

// Anonymous resident memory in KiB ("self" or a process id): file pages come and go with the
// page cache, not with what the process holds.
inline long AnonymousResidentKiB(const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 8, "RssAnon:") == 0) return std::stol(line.substr(8));
  }
  throw std::runtime_error("no anonymous resident size for process " + process);
}

// CPU time of all threads of a process in nanoseconds, by the scheduler's own account (finer
// than the clock ticks of /proc/<pid>/stat).
inline double CpuNanoseconds(long pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    double running = 0;
    if (in >> running) total += running;
  }
  return total;
}

}  // namespace bench
