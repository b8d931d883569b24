/*
 * Starts processes with posix_spawn, builds environments from the current one, and tells whether a
 * process still runs by reading /proc/<pid>/stat. Comparing start times keeps a reused pid from
 * passing for the original process. ReapInBackground waits on a detached thread, so a finished
 * child does not stay a zombie.
 */
#include <machine/ProcessLauncher.h>

#include <machine/StateFile.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace machine {

int ProcessLauncher::Spawn(const Spec& spec, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.nullInput) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!spec.outputPath.empty()) {
    // Standard output is appended to outputPath and standard error is duplicated onto it. File
    // actions run in order, so later dup2 pairs override both.
    posix_spawn_file_actions_addopen(&actions, 1, spec.outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Each pair duplicates descriptor first onto descriptor second in the child.
  for (const auto& fd : spec.descriptors) posix_spawn_file_actions_adddup2(&actions, fd.first, fd.second);
  if (!spec.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, spec.workingDirectory.c_str());

  std::vector<char*> argv;
  // posix_spawn takes char* arrays; the strings stay owned by spec, which outlives the call.
  for (const std::string& arg : spec.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : spec.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // Returns an error number, 0 on success, rather than -1 with errno. The executable is used as a
  // path, with no PATH search.
  int error = ::posix_spawn(pid, spec.executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// Names in variables replace inherited ones and are appended at the end, and names in removed are
// dropped. Example: an environment of A=1 and B=2, with A=9 given and B removed, gives just A=9.
std::vector<std::string> ProcessLauncher::EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables,
    const std::vector<std::string>& removed) {
  std::vector<std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text = *entry;
    // An entry without '=' uses its whole text as the name.
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& variable : variables) replaced = replaced || variable.first == name;
    for (const auto& gone : removed) replaced = replaced || gone == name;
    if (!replaced) result.push_back(text);
  }
  for (const auto& variable : variables) result.push_back(variable.first + "=" + variable.second);
  return result;
}

namespace {

// The state letter and start time of a process from /proc/<pid>/stat; false when missing.
bool ReadStat(pid_t pid, char* state, uint64_t* startTime) {
  std::string stat = StateFile::ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');  // the command name may hold blanks and parentheses
  // Also fails when the text ends before the state letter.
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  *state = stat[close + 2];
  // Fields after the name: state is field 3, starttime field 22.
  size_t position = close + 2;
  // position starts at the state, field 3; each pass skips one blank, so 19 passes reach field 22.
  for (int field = 3; field < 22; ++field) {
    position = stat.find(' ', position);
    if (position == std::string::npos) return false;
    ++position;
  }
  *startTime = std::strtoull(stat.c_str() + position, nullptr, 10);
  return true;
}

}  // namespace

uint64_t ProcessLauncher::StartTime(pid_t pid) {
  char state;
  uint64_t start = 0;
  return ReadStat(pid, &state, &start) ? start : 0;
}

bool ProcessLauncher::Alive(pid_t pid, uint64_t startTime) {
  if (pid <= 0) return false;
  char state;
  uint64_t start;
  if (!ReadStat(pid, &state, &start)) return false;
  // Zombie (Z) and dead (X) processes count as gone, even though their stat file still exists.
  if (state == 'Z' || state == 'X') return false;
  // A startTime of 0 checks the pid alone.
  return startTime == 0 || start == startTime;
}

void ProcessLauncher::ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status;
    // Retries only after a signal interruption; any other failure ends the thread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace machine
