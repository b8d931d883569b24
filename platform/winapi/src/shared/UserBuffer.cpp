#include "shared/UserBuffer.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace winapi {
namespace {

// A probe touches one byte of every page of the range, as a driver touches a user buffer
// inside an exception handler: a fault on one of those bytes ends the probe with a refusal
// instead of ending the process. It makes no system call: on the machines measured, a frame
// of 8 MB took a sixth longer to copy when the probe before it asked the kernel about the
// caller's mappings.
struct ProbeGuard {
  sigjmp_buf recover;
  uintptr_t begin;
  uintptr_t last;
  bool write;
};

// Initial-exec: the handler reads it on any thread that faults, and the block of a loaded
// library's thread storage must not be allocated inside a signal handler.
thread_local ProbeGuard* t_probe_guard __attribute__((tls_model("initial-exec"))) = nullptr;

const int kProbeSignals[2] = {SIGSEGV, SIGBUS};

// Installed for good, never taken back: the layer stays mapped for the life of the process,
// so the handler never outlives its code.
struct ProbeFaultHandlers {
  struct sigaction previous[2] = {};
  bool installed = false;

  ProbeFaultHandlers();
};

ProbeFaultHandlers& ProbeHandlers();

// Not a probe's fault: to the handler there was before, or the default action.
void ChainProbeFault(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = ProbeHandlers().previous[signal == SIGBUS ? 1 : 0];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // A fault's instruction runs again on return and ends the process; a sent signal is sent
  // again, now to the default action.
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigaction(signal, &standard, nullptr);
  if (info->si_code <= 0) raise(signal);
}

void OnProbeFault(int signal, siginfo_t* info, void* context) {
  ProbeGuard* guard = t_probe_guard;
  // While a guard is set its thread runs only the touches. A fault on an address the kernel
  // does not report (a non-canonical one) comes with no address at all.
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (guard && info->si_code > 0 && (at == 0 || (at >= guard->begin && at <= guard->last))) {
    t_probe_guard = nullptr;
    siglongjmp(guard->recover, 1);
  }
  ChainProbeFault(signal, info, context);
}

ProbeFaultHandlers::ProbeFaultHandlers() {
  struct sigaction handler = {};
  handler.sa_sigaction = OnProbeFault;
  handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&handler.sa_mask);
  // The handlers there were are read first: a fault on another thread may reach this one as
  // soon as it is installed.
  installed = true;
  for (int i = 0; i < 2; ++i) installed = sigaction(kProbeSignals[i], nullptr, &previous[i]) == 0 && installed;
  for (int i = 0; i < 2 && installed; ++i) installed = sigaction(kProbeSignals[i], &handler, nullptr) == 0;
}

ProbeFaultHandlers& ProbeHandlers() {
  static ProbeFaultHandlers* handlers = new ProbeFaultHandlers;  // threads may probe at exit
  return *handlers;
}

size_t ProbePageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Reads (or, for a write, ors 0 into, which changes nothing a writer beside it does) the first
// byte, the first byte of every later page and the last byte. The accesses are meant to
// reach any address: the sanitizers do not check them.
__attribute__((noinline, no_sanitize("address", "thread", "undefined"))) void TouchPages(const ProbeGuard& guard) {
  const uintptr_t page = ProbePageSize();
  for (uintptr_t at = guard.begin;;) {
    uint8_t* byte = reinterpret_cast<uint8_t*>(at);
    if (guard.write) {
      // Written out: a compiler may turn an atomic add of 0 into a load, which a read-only
      // page allows.
#if defined(__x86_64__) || defined(__i386__)
      __asm__ __volatile__("lock orb $0, %0" : "+m"(*byte) : : "memory");
#else
      uint8_t seen = __atomic_load_n(byte, __ATOMIC_RELAXED);
      while (!__atomic_compare_exchange_n(byte, &seen, seen, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
      }
#endif
    } else {
      (void)*static_cast<volatile uint8_t*>(byte);
    }
    if (at == guard.last) break;
    const uintptr_t next = (at / page + 1) * page;
    at = next <= guard.last && next > at ? next : guard.last;
  }
}

// After the jump back only the guard, which lives in memory, is read.
__attribute__((noinline)) bool Touch(uintptr_t begin, uintptr_t last, bool write) {
  ProbeGuard guard;
  guard.begin = begin;
  guard.last = last;
  guard.write = write;
  // The mask is not saved here, which would cost a system call a probe: the jump back from
  // the handler leaves the fault's signal blocked, and a refused probe unblocks it.
  if (sigsetjmp(guard.recover, 0) != 0) {
    sigset_t faults;
    sigemptyset(&faults);
    for (int signal : kProbeSignals) sigaddset(&faults, signal);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    return false;
  }
  t_probe_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  TouchPages(guard);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_probe_guard = nullptr;
  return true;
}

bool Probe(const void* buffer, size_t length, bool write) {
  if (length == 0) return true;
  uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
  if (begin == 0 || begin + length < begin) return false;
  if (!ProbeHandlers().installed) return false;
  return Touch(begin, begin + length - 1, write);
}

}  // namespace

bool BufferReadable(const void* buffer, size_t length) { return Probe(buffer, length, false); }

bool BufferWritable(void* buffer, size_t length) { return Probe(buffer, length, true); }

}  // namespace winapi
