#pragma once
// Starting real processes for the machine (posix_spawn) and telling whether one still runs.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace machine {

class ProcessLauncher {
 public:
  struct Spec {
    std::string executable;               // Linux path
    std::vector<std::string> arguments;   // argv, argv[0] included
    std::vector<std::string> environment; // "NAME=value"
    std::string workingDirectory;         // empty: the caller's
    std::vector<std::pair<int, int>> descriptors;  // caller's fd -> child's fd
    bool nullInput = true;                // stdin from /dev/null
    std::string outputPath;               // stdout and stderr appended here; empty: the caller's
  };

  // Starts the process; 0 and *pid, or the errno of the failure.
  static int Spawn(const Spec& spec, pid_t* pid);
  // The environment of this process with the given variables set or replaced.
  static std::vector<std::string> EnvironmentWith(
      const std::vector<std::pair<std::string, std::string>>& variables,
      const std::vector<std::string>& removed = {});
  // The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat);
  // 0 when it does not exist.
  static uint64_t StartTime(pid_t pid);
  // True while the process exists and has not ended; a zombie counts as ended. With a start
  // time, a later process that got the same id does not count.
  static bool Alive(pid_t pid, uint64_t startTime = 0);
  // Reaps a child of this process on a thread of its own, so that it never stays a zombie.
  static void ReapInBackground(pid_t pid);
};

}  // namespace machine
