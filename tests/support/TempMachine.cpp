#include "TempMachine.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace test_support {
namespace {

std::optional<std::string> CurrentVariable() {
  const char* value = std::getenv(machine::MachineDirectory::kEnvironmentVariable);
  if (!value) return std::nullopt;
  return std::string(value);
}

// What service processes wrote to their standard output and error (sanitizer reports among
// it) goes to the test's log before the machine is removed.
void ShowServiceOutput(const std::string& directory) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory + "/services", error)) {
    if (entry.path().extension() != ".output" || entry.file_size(error) == 0) continue;
    std::ifstream in(entry.path());
    std::cerr << "--- output of service " << entry.path().stem().string() << " ---\n" << in.rdbuf() << "\n";
  }
}

}  // namespace

std::string TempMachine::MakeDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/halvetor-machine-XXXXXX";
  if (!::mkdtemp(&pattern[0])) throw std::runtime_error("cannot create a machine directory");
  ::setenv(machine::MachineDirectory::kEnvironmentVariable, pattern.c_str(), 1);
  return pattern;
}

TempMachine::TempMachine() : previous_(CurrentVariable()), machine_(MakeDirectory()) {}

TempMachine::~TempMachine() {
  try {
    machine_.KillServices();
    for (const machine::ProcessEntry& process : machine_.Processes()) machine_.EndProcess(process.pid);
  } catch (const std::exception& failure) {
    // A test that damaged the machine's stores on purpose: its processes go with the test.
    std::cerr << "machine left as it was: " << failure.what() << "\n";
  }
  // This process's installer would write into the directory while it goes.
  machine_.Devices().CancelInstallations();
  ShowServiceOutput(machine_.Directory());
  if (previous_)
    ::setenv(machine::MachineDirectory::kEnvironmentVariable, previous_->c_str(), 1);
  else
    ::unsetenv(machine::MachineDirectory::kEnvironmentVariable);
  std::error_code ignored;
  std::filesystem::remove_all(machine_.Directory(), ignored);
}

}  // namespace test_support
