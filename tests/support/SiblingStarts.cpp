/*
 * Reads what test programs leave on the temporary machine. SiblingStarts parses a log of sibling
 * starts, one '|'-separated line each, and WaitForSiblingStarts polls it until enough lines
 * appear. FileHolder runs FileHolder.exe with a path, access and share, reads its one-line answer
 * through a pipe, and keeps the pipe to its input open until it is destroyed or killed.
 */
#include "SiblingStarts.h"

#include <machine/ProcessLauncher.h>
#include <machine/StateFile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "ServiceHelper.h"

namespace test_support {

std::vector<SiblingStart> SiblingStarts(const TempMachine& machine) {
  std::vector<SiblingStart> starts;
  std::istringstream in(machine::StateFile::ReadWhole(machine->LinuxPath("C:\\sibling-starts.log")));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '|')) fields.push_back(field);
    // Lines with fewer than five fields are skipped; user and mark may be absent and then stay
    // empty after the resize to seven.
    if (fields.size() < 5) continue;
    fields.resize(7);
    SiblingStart start;
    start.executable = fields[0];
    start.pid = static_cast<uint32_t>(std::stoul(fields[1]));
    start.session = static_cast<uint32_t>(std::stoul(fields[2]));
    start.commandLine = fields[3];
    start.currentDirectory = fields[4];
    start.user = fields[5];
    start.mark = fields[6];
    starts.push_back(start);
  }
  return starts;
}

std::vector<SiblingStart> WaitForSiblingStarts(const TempMachine& machine, size_t count, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<SiblingStart> starts = SiblingStarts(machine);
    if (starts.size() >= count || std::chrono::steady_clock::now() >= deadline) return starts;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FileHolder::FileHolder(const std::string& windowsPath, uint32_t access, uint32_t share) {
  int input[2], output[2];
  // Both pipes are close-on-exec; the spec maps input[0] to the child's descriptor 0 and output[1]
  // to descriptor 1.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
  machine::ProcessLauncher::Spec spec;
  spec.executable = ServiceHelper::BuildBinary("FileHolder.exe");
  spec.arguments = {spec.executable, windowsPath, std::to_string(access), std::to_string(share)};
  spec.environment = machine::ProcessLauncher::EnvironmentWith({});
  spec.nullInput = false;
  spec.descriptors = {{input[0], 0}, {output[1], 1}};
  int error = machine::ProcessLauncher::Spawn(spec, &pid_);
  ::close(input[0]);
  ::close(output[1]);
  // The parent keeps only the write end of the child's input and holds it open until destruction.
  input_ = input[1];
  char buffer[64];
  // One read of at most 63 bytes takes the answer; it waits until the child writes or its end of
  // the pipe is closed, leaving room for nothing else.
  ssize_t got = error == 0 ? ::read(output[0], buffer, sizeof buffer - 1) : -1;
  ::close(output[0]);
  // Trailing newlines are then stripped, so the answer compares as "held" or "failed <error>".
  if (got > 0) outcome_.assign(buffer, static_cast<size_t>(got));
  while (!outcome_.empty() && outcome_.back() == '\n') outcome_.pop_back();
}

FileHolder::~FileHolder() {
  if (input_ >= 0) ::close(input_);
  // The input is closed first, then the child is reaped.
  if (pid_ > 0) {
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

void FileHolder::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  // Clearing pid_ keeps the destructor from waiting on a process that has already been reaped.
  pid_ = 0;
}

}  // namespace test_support
