#pragma once
// The socket server of a kit thread: waits for readiness on every registered socket at once
// and hands each readiness to its socket, which emits it as a signal.
//
// All registered sockets share one network event, so one wait serves any number of them;
// each socket-less dispatcher adds its own event. Dispatch runs under a recursive lock, so a
// handler may add or remove dispatchers; Add and Remove from another thread wait while a
// pass runs. Live cursors of running passes are corrected by Remove, so a pass neither skips
// the dispatcher that moved into a freed place nor runs past the end.
//
// A socket is selected again only when the events it wants changed, when it joined (an
// accepted socket comes selected as its listener was), or when its own blocking wait selected
// it onto its own event meanwhile. Since a selection that stays records nothing anew, the
// shared event is reset before the sockets' events are read, never after: whatever a socket
// records while a pass runs signals the next wait. The outermost loop keeps its event and
// owner lists from pass to pass.
#include <talk_base/SocketServer.h>
#include <winsock2.h>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace talk_base {
class AsyncSocket;
class Dispatcher;
class Socket;
}  // namespace talk_base

class QvAsyncSocket;
class QvSignaler;

class QvSocketManager : public talk_base::SocketServer {
 public:
  QvSocketManager();
  ~QvSocketManager() override;

  // A blocking socket that is not registered.
  talk_base::Socket* CreateSocket(int type) override;
  // A non-blocking socket registered with this manager.
  talk_base::AsyncSocket* CreateAsyncSocket(int type) override;
  // Waits up to timeout_ms (-1: no limit) or until WakeUp; false when the wait failed.
  bool Wait(int timeout_ms, bool dispatch_io) override;
  // Ends a running Wait after its current pass; callable from any thread.
  void WakeUp() override;
  virtual void BreakWait();

  // A registered non-blocking socket over an accepted handle; type as QvSocket's (0: the
  // socket is asked).
  talk_base::AsyncSocket* AdoptSocket(SOCKET s, int type = 0);
  void Add(talk_base::Dispatcher* dispatcher);
  void Remove(talk_base::Dispatcher* dispatcher);
  // The socket was selected onto another event: the next pass selects it again. Callable
  // from any thread, also while a pass runs.
  void SelectionReplaced(SOCKET s);

  // Unreferenced: Wait returning -1 (wait failure), 0 (time-out) or 1 (woken, time used up).
  int Wait2(int timeout_ms, bool dispatch_io);
  // Unreferenced: waits without limit on the given sockets and the wake-up only, dispatching
  // over every registered dispatcher; -1 on wait failure, 1 when woken.
  int HoldOnSockets(QvAsyncSocket** sockets, int count);
  // Unreferenced: one process-wide manager, made on the first call.
  static QvSocketManager* GetInstance();

 private:
  enum LoopEnd { kLoopFailed = -1, kLoopTimedOut = 0, kLoopEnded = 1 };

  // What one loop watches; its assertions are logged under name.
  struct LoopScope {
    const char* name;
    bool dispatch_io;
    QvAsyncSocket** only;  // null: every registered dispatcher
    int count;
  };

  // The handles one pass waits on: network_event_ first, then one per socket-less owner.
  struct PassLists {
    std::vector<WSAEVENT> events;
    std::vector<talk_base::Dispatcher*> owners;
  };

  int RunLoop(int timeout_ms, const LoopScope& scope);
  int RunPasses(int timeout_ms, const LoopScope& scope, DWORD start, PassLists* lists);
  void SelectPass(const LoopScope& scope, std::vector<WSAEVENT>* events,
                  std::vector<talk_base::Dispatcher*>* owners);
  void SelectIfChanged(SOCKET s, long network_events);
  void ForgetSelection(SOCKET s);
  void ForgetAllSelections();
  bool IsWatched(const LoopScope& scope, talk_base::Dispatcher* dispatcher) const;
  void DispatchSignalled(size_t index, const LoopScope& scope,
                         const std::vector<talk_base::Dispatcher*>& owners);
  void DispatchNetworkEvents(const LoopScope& scope);
  static void Check(bool condition, const char* expression, const LoopScope& scope);

  std::vector<talk_base::Dispatcher*> dispatchers_;
  std::vector<size_t*> iterators_;
  QvSignaler* wakeup_;
  CRITICAL_SECTION lock_;
  bool waiting_;
  WSAEVENT network_event_;
  PassLists lists_;  // the outermost loop's
  int loop_depth_ = 0;
  // What each socket was last selected for onto network_event_. It has a lock of its own,
  // since a socket's blocking wait on another thread must not wait for a pass.
  std::unordered_map<SOCKET, long> selections_;
  CRITICAL_SECTION selections_lock_;
};
