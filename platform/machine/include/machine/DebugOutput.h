#pragma once
// The debugger output of the machine: every text that a process of the machine sends to the
// debugger, in the order of sending, kept in one file that tests read.
#include <string>
#include <string_view>

namespace machine {

class DebugOutput {
 public:
  explicit DebugOutput(const std::string& machineDirectory);

  // One record per text: the text ended by a newline unless it ends with one already (inner
  // newlines stay, so the file reads as lines). One write per record, appended, so that the
  // records of several processes never interleave. Past 16 MiB the file becomes
  // debug_output.log.1 and a new one begins (CaptureFile).
  // With HALVETOR_DEBUG_STDERR=1 in the environment at the process's first text, the texts also
  // go to standard error.
  void Append(std::string_view text) const;
  std::string Read() const;
  void Clear() const;

 private:
  std::string path_;
};

}  // namespace machine
