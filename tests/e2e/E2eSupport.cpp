/*
 * Helpers for the end-to-end tests: paths to built programs, one console run of the service
 * program, and an installed service driven through the machine's service manager. RunProgram
 * spawns the program with its standard output sent to a file, waits for it to exit, then reads
 * that file and the run's log. ServiceHarness keeps a reference to the test's machine; Install
 * comes before Start. Start, Stop and the WaitFor methods poll status or the log every 20 ms until
 * a deadline, and each log lookup reads the whole file again.
 */
#include "E2eSupport.h"

#include "LogTime.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/Machine.h>
#include <machine/PathMap.h>
#include <machine/ProcessLauncher.h>
#include <machine/ServiceManager.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

std::string BinaryPath(const std::string& name) { return std::string(HALVETOR_BIN_DIR) + "/" + name; }

std::string QuotedServicePath() {
  return "\"" + machine::PathMap::ToZ(BinaryPath("HalvetorService.exe")) + "\"";
}

ProgramRun RunProgram(const std::string& workFolder, const std::vector<std::string>& arguments,
                      const std::string& executable) {
  std::filesystem::create_directories(workFolder);
  std::string outputPath = workFolder + "/stdout.txt";
  // O_TRUNC empties output left by an earlier run in the same folder.
  int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  machine::ProcessLauncher::Spec spec;
  spec.executable = executable;
  // The argument list begins with the executable itself as the program name.
  spec.arguments.push_back(executable);
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.environment = machine::ProcessLauncher::EnvironmentWith({});
  spec.workingDirectory = workFolder;
  spec.descriptors.push_back({output, 1});
  ProgramRun run;
  pid_t pid = 0;
  int error = machine::ProcessLauncher::Spawn(spec, &pid);
  ::close(output);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << executable << ": " << error;
    // A program that cannot be started gives exitStatus -1 and an empty log and output.
    return run;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal also gives -1, the same as one that never started.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.log = ReadFile(workFolder + "/HalvetorService.log");
  run.output = ReadFile(outputPath);
  return run;
}

ServiceHarness::ServiceHarness(const test_support::TempMachine& machine) : machine_(machine) {}

std::string ServiceHarness::ProgramFolder() const { return machine_->LinuxPath(kProgramFolder); }

void ServiceHarness::Install(const std::string& binaryPath) {
  machine::ServiceConfig config;
  config.name = kServiceName;
  config.displayName = kServiceName;
  // Windows values for an own-process service that starts automatically; the install test expects
  // these same numbers.
  config.serviceType = 0x10;
  config.startType = 2;
  config.binaryPath = binaryPath;
  if (binaryPath.empty()) {
    // Away from the build folder, whose device library would be found beside the program.
    std::string folder = ProgramFolder();
    std::filesystem::create_directories(folder);
    // A second install on the same machine finds the program there already.
    std::string program = folder + "/HalvetorService.exe";
    std::error_code linkError;
    // An existing program is left alone, so linkError stays clear and nothing is copied.
    if (!std::filesystem::exists(program)) std::filesystem::create_hard_link(BinaryPath("HalvetorService.exe"), program, linkError);
    // When the hard link fails, for example across file systems, a plain copy is made instead.
    if (linkError) std::filesystem::copy_file(BinaryPath("HalvetorService.exe"), program);
    // The registered path is the Windows form of that folder, in quotes, as the install switch
    // writes it.
    config.binaryPath = std::string("\"") + kProgramFolder + "\\HalvetorService.exe\"";
  }
  // A failed ASSERT here returns from Install only, so later steps of the test still run.
  ASSERT_EQ(0u, machine::ServiceManager(machine_.Directory()).Create(config));
}

void ServiceHarness::Start() {
  ASSERT_EQ(0u, machine::ServiceManager(machine_.Directory()).Start(kServiceName, {}));
  // The log is written anew by each start before the running report.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    machine::ServiceStatus status = Status();
    // A service that stops during start-up returns at once instead of waiting 20 s; the caller
    // checks its state.
    if (status.currentState == machine::kServiceStopped) return;
    if (status.currentState == machine::kServiceRunning &&
        Log().find("QvWin32Service before enter run loop!!!") != std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached only after 20 s without reaching either state.
  FAIL() << "the service did not come up";
}

void ServiceHarness::Stop() {
  machine::ServiceStatus status;
  ASSERT_EQ(0u, machine::ServiceManager(machine_.Directory())
                    .Control(kServiceName, machine::kControlStop, 0, {},
                             machine::ServiceManager::kProgram, &status));
  // WaitForState's default timeout applies, 20 s.
  ASSERT_TRUE(WaitForState(machine::kServiceStopped));
}

machine::ServiceStatus ServiceHarness::Status() const { return machine_->QueryService(kServiceName); }

std::vector<machine::ServiceReport> ServiceHarness::Reports() const {
  return machine_->ServiceReports(kServiceName);
}

bool ServiceHarness::WaitForState(uint32_t state, uint32_t timeoutMs) const {
  return machine_->WaitForServiceState(kServiceName, state, timeoutMs);
}

std::string ServiceHarness::Log() const { return ReadFile(machine_->LinuxPath(kServiceLog)); }

bool ServiceHarness::WaitForLog(const std::string& text, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The do-while checks the log at least once, even when timeoutMs is 0.
  do {
    if (Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool ServiceHarness::WaitForLogLines(const std::string& text, size_t count, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    // Matching lines are counted, not matches: a line holding the text twice counts once.
    if (LogLines(text).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::vector<int64_t> ServiceHarness::LogTimes(const std::string& text) const {
  std::vector<int64_t> times;
  // One stamp per matching line, in the log's order.
  for (const std::string& line : LogLines(text)) times.push_back(test_support::LogLineMs(line));
  return times;
}

std::vector<std::string> ServiceHarness::LogLines(const std::string& text) const {
  std::vector<std::string> lines;
  std::istringstream log(Log());
  // getline drops the newline and still yields a last line that has none.
  for (std::string line; std::getline(log, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace e2e
