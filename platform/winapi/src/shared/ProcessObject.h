#pragma once
// A process behind a HANDLE: a child that this process started (reaped on a thread of its
// own, which keeps the exit code) or another process of the machine that it opened.
#include "shared/KernelObject.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace winapi {

class ProcessObject : public KernelObject {
 public:
  // Takes over a started child.
  static std::shared_ptr<ProcessObject> ForChild(pid_t pid);
  // A running process of the machine; the child's own object when this process started it.
  // Null when the process does not run.
  static std::shared_ptr<ProcessObject> Open(pid_t pid);
  // The process behind a handle, GetCurrentProcess's pseudo handle included; null with
  // ERROR_INVALID_HANDLE set when it is none.
  static std::shared_ptr<ProcessObject> FromHandle(HANDLE handle);
  ~ProcessObject() override;

  pid_t Pid() const;
  // STILL_ACTIVE while the process runs.
  DWORD ExitCode() const;
  bool Terminate(UINT exitCode);

  bool IsWaitable() const override { return true; }
  bool IsSignaled() const override;
  void BeginWait() override;

  struct State;
  explicit ProcessObject(std::shared_ptr<State> state);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace winapi
