/*
 * Backs process handles with a State that every ProcessObject for the same started child shares.
 * The state is found again through a map of weak pointers keyed by pid. A child gets a detached
 * thread that blocks in waitpid, records the exit code under WaitLock() and wakes the waits.
 * Another process is only checked for being alive, by pid and start time, on a detached thread
 * that its first wait starts. Terminate records its code before killing, and whichever end is
 * recorded then reports that code.
 */
#include "shared/ProcessObject.h"

#include <machine/ProcessLauncher.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

namespace winapi {

struct ProcessObject::State {
  pid_t pid = 0;
  uint64_t startTime = 0;
  bool child = false;
  // Guarded by WaitLock().
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  bool terminated = false;
  UINT terminateCode = 0;
  // The first wait on a non-child sets this, so only one watcher thread runs at a time. The
  // watcher clears it when it stops for lack of holders.
  std::atomic<bool> watching{false};
  std::atomic<int> handles{0};  // objects that refer to the state
};

namespace {

// The children this process started, so that opening one again finds its exit code.
struct Children {
  std::mutex lock;
  std::map<pid_t, std::weak_ptr<ProcessObject::State>> states;
};

Children& TheChildren() {
  static Children* children = new Children;
  return *children;
}

void MarkEnded(ProcessObject::State* state, DWORD exitCode) {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    state->ended = true;
    // A Terminate that came first wins. TerminateProcess with 5 makes the exit code 5, not the 1
    // that SIGKILL's status would give.
    state->exitCode = state->terminated ? state->terminateCode : exitCode;
  }
  NotifyWaiters();
}

void Reap(std::shared_ptr<ProcessObject::State> state) {
  int status = 0;
  // waitpid is retried only when a signal interrupted it.
  while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A process ended by a signal reports 1, as one ended from outside does on Windows.
  MarkEnded(state.get(), WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 1);
  std::lock_guard<std::mutex> hold(TheChildren().lock);
  // The pid is removed only after MarkEnded, so an Open in between still finds the ended state
  // with its exit code.
  TheChildren().states.erase(state->pid);
}

}  // namespace

ProcessObject::ProcessObject(std::shared_ptr<State> state) : state_(std::move(state)) { state_->handles++; }

ProcessObject::~ProcessObject() { state_->handles--; }

std::shared_ptr<ProcessObject> ProcessObject::ForChild(pid_t pid) {
  auto state = std::make_shared<State>();
  state->pid = pid;
  state->startTime = machine::ProcessLauncher::StartTime(pid);
  state->child = true;
  {
    std::lock_guard<std::mutex> hold(TheChildren().lock);
    // Registered before the reaper starts, so an Open right after ForChild finds this state.
    TheChildren().states[pid] = state;
  }
  // The thread owns a shared_ptr, so the state lives until the child is reaped, even with no
  // handle left.
  std::thread(Reap, state).detach();
  return std::make_shared<ProcessObject>(state);
}

std::shared_ptr<ProcessObject> ProcessObject::Open(pid_t pid) {
  {
    std::lock_guard<std::mutex> hold(TheChildren().lock);
    auto found = TheChildren().states.find(pid);
    if (found != TheChildren().states.end())
      if (auto state = found->second.lock()) return std::make_shared<ProcessObject>(state);
  }
  // The start time read now is kept, and every later Alive check passes it along with the pid.
  uint64_t start = machine::ProcessLauncher::StartTime(pid);
  if (pid <= 0 || start == 0 || !machine::ProcessLauncher::Alive(pid, start)) return nullptr;
  auto state = std::make_shared<State>();
  state->pid = pid;
  state->startTime = start;
  return std::make_shared<ProcessObject>(state);
}

std::shared_ptr<ProcessObject> ProcessObject::FromHandle(HANDLE handle) {
  if (handle == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1))) {
    // The pseudo handle -1 maps to one object for this process. It is opened on first use and kept
    // for the rest of the process.
    static std::shared_ptr<ProcessObject> self = Open(::getpid());
    return self;
  }
  auto process = LookupHandleAs<ProcessObject>(handle);
  if (!process) SetLastError(ERROR_INVALID_HANDLE);
  return process;
}

pid_t ProcessObject::Pid() const { return state_->pid; }

DWORD ProcessObject::ExitCode() const {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    // A child is answered from its state alone: STILL_ACTIVE until its reaper records the code.
    if (state_->ended || state_->child) return state_->exitCode;
  }
  // Another process's exit code is not known here; one that ended reports 0.
  return machine::ProcessLauncher::Alive(state_->pid, state_->startTime) ? STILL_ACTIVE : 0;
}

bool ProcessObject::Terminate(UINT exitCode) {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    // A process whose end is already recorded is not terminated, and its recorded code stays.
    if (state_->ended) return false;
    state_->terminated = true;
    state_->terminateCode = exitCode;
  }
  if (!machine::ProcessLauncher::Alive(state_->pid, state_->startTime)) return false;
  return ::kill(state_->pid, SIGKILL) == 0;
}

bool ProcessObject::IsSignaled() const { return state_->ended; }

void ProcessObject::BeginWait() {
  // A child's reaper reports its end; another process is watched from the first wait on
  // until it ends or nothing refers to it any more.
  if (state_->child || state_->watching.exchange(true)) return;
  std::shared_ptr<State> state = state_;
  std::thread([state] {
    // Checks every 20 ms. Once the last ProcessObject on the state is destroyed, it stops without
    // marking an end and clears watching, so a later wait starts a new watcher.
    while (state->handles > 0) {
      if (!machine::ProcessLauncher::Alive(state->pid, state->startTime)) {
        // The exit code of a non-child is not known, so its end is recorded as 0, or as the
        // terminate code when Terminate ran first.
        MarkEnded(state.get(), 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    state->watching = false;
  }).detach();
}

}  // namespace winapi
