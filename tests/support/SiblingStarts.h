#pragma once
// What the test programs in tests/support/programs tell: the starts of the sibling programs
// (C:\sibling-starts.log of the machine) and a file held open by another process.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TempMachine.h"

namespace test_support {

struct SiblingStart {
  std::string executable;
  uint32_t pid = 0;
  uint32_t session = 0;
  std::string commandLine;
  std::string currentDirectory;
  std::string user;
  std::string mark;  // SIBLING_MARK of its environment
};

std::vector<SiblingStart> SiblingStarts(const TempMachine& machine);
// Waits until at least count starts are recorded; returns those there are.
std::vector<SiblingStart> WaitForSiblingStarts(const TempMachine& machine, size_t count, int timeoutMs = 10000);

// FileHolder.exe holding a file open with the access and share given, until destroyed.
class FileHolder {
 public:
  FileHolder(const std::string& windowsPath, uint32_t access, uint32_t share);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  // "held", or "failed <error>".
  const std::string& Outcome() const { return outcome_; }
  // Ends the holder at once, without closing the file.
  void Kill();

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  std::string outcome_;
};

}  // namespace test_support
