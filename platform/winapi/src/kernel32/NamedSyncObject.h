#pragma once
// A named event or mutex: one object per name for every process of the machine.
//
// The state lives in a small shared file of the machine directory (objects/), mapped by each
// process that holds the object, guarded by a process-shared lock; a process keeps one
// object per name for all its handles and lists itself in the file while it does, and the
// last holder removes the file, so a name is free again once every handle is closed.
// A change by another process reaches this process's waits through a watcher thread that
// sleeps on the file's change counter.
#include "shared/KernelObject.h"

#include <memory>
#include <string>

namespace winapi {

class NamedSyncObject : public KernelObject,
                        public std::enable_shared_from_this<NamedSyncObject> {
 public:
  enum class Kind : uint32_t { kEvent = 1, kMutex = 2 };
  struct Mapping;

  // CreateEventW / CreateMutexW with a name: the object of that name, made when none
  // exists (*existed false) from manual_reset and initial (the initial state or
  // ownership). Null with the last error set when the name is invalid or belongs to an
  // object of another kind.
  static std::shared_ptr<NamedSyncObject> Create(Kind kind, const WCHAR* name, bool manual_reset,
                                                 bool initial, bool* existed);
  // OpenEventW / OpenMutexW: null with ERROR_FILE_NOT_FOUND when no object has the name.
  static std::shared_ptr<NamedSyncObject> Open(Kind kind, const WCHAR* name);

  explicit NamedSyncObject(std::shared_ptr<Mapping> mapping);
  ~NamedSyncObject() override;

  Kind ObjectKind() const { return kind_; }
  void Set();
  void Reset();
  // False when the calling thread does not own the mutex.
  bool Release();

  bool IsWaitable() const override { return true; }
  bool IsSignaled() const override;
  bool WasAbandoned() const override;
  bool OnWaitSatisfied() override;
  void BeginWait() override;

 private:
  void Changed();

  std::shared_ptr<Mapping> mapping_;
  Kind kind_;
};

}  // namespace winapi
