/*
 * Runs the wait loop that RunLoop starts and RunPasses repeats. Each pass first has SelectPass
 * select every watched socket onto network_event_ and collect the wait events of socket-less
 * dispatchers. WSAWaitForMultipleEvents then waits on all of them. DispatchSignalled either calls
 * the owner of a signalled private event, or has DispatchNetworkEvents read each socket's recorded
 * events and hand them out as DE_ flags. dispatchers_ and the cursors in iterators_ are shared
 * under lock_. selections_ is shared under selections_lock_.
 */
#include "common/QvSocketManager.h"

#include "common/QvAsyncSocket.h"
#include "common/QvSignaler.h"
#include "common/QvSocket.h"

#include <talk_base/Dispatcher.h>
#include <talk_base/Logging.h>

#include <algorithm>

namespace {

// Ties a Winsock event bit to its index in WSANETWORKEVENTS::iErrorCode and to the text logged
// when that event carries an error.
struct NetworkEventName {
  long event;
  int bit;
  const char* warning;
};

const NetworkEventName kNetworkEvents[] = {
    {FD_READ, FD_READ_BIT, "QvSocketManager got FD_READ_BIT error "},
    {FD_WRITE, FD_WRITE_BIT, "QvSocketManager got FD_WRITE_BIT error "},
    {FD_CONNECT, FD_CONNECT_BIT, "QvSocketManager got FD_CONNECT_BIT error "},
    {FD_ACCEPT, FD_ACCEPT_BIT, "QvSocketManager got FD_ACCEPT_BIT error "},
    {FD_CLOSE, FD_CLOSE_BIT, "QvSocketManager got FD_CLOSE_BIT error "},
};

// The DE_ flags of a socket's network events; *error is the close or failed-connect code.
uint32_t FlagsOfNetworkEvents(const WSANETWORKEVENTS& events, int* error) {
  uint32_t flags = 0;
  *error = 0;
  if (events.lNetworkEvents & FD_READ) flags |= talk_base::DE_READ;
  if (events.lNetworkEvents & FD_WRITE) flags |= talk_base::DE_WRITE;
  // A failed connect becomes DE_CLOSE with its code, not DE_CONNECT, so the handler sees a close;
  // a successful one sets DE_CONNECT and leaves *error 0.
  if (events.lNetworkEvents & FD_CONNECT) {
    if (events.iErrorCode[FD_CONNECT_BIT] == 0) {
      flags |= talk_base::DE_CONNECT;
    } else {
      flags |= talk_base::DE_CLOSE;
      *error = events.iErrorCode[FD_CONNECT_BIT];
    }
  }
  if (events.lNetworkEvents & FD_ACCEPT) flags |= talk_base::DE_ACCEPT;
  // Tested after FD_CONNECT, so when both carry codes the close code is the one left in *error.
  if (events.lNetworkEvents & FD_CLOSE) {
    flags |= talk_base::DE_CLOSE;
    *error = events.iErrorCode[FD_CLOSE_BIT];
  }
  return flags;
}

}  // namespace

// network_event_ is the single event every registered socket is selected onto; the signaler gets
// this manager and the address of waiting_.
QvSocketManager::QvSocketManager() : wakeup_(nullptr), waiting_(false) {
  InitializeCriticalSection(&lock_);
  InitializeCriticalSection(&selections_lock_);
  wakeup_ = new QvSignaler(this, &waiting_);
  network_event_ = WSACreateEvent();
}

QvSocketManager::~QvSocketManager() {
  WSACloseEvent(network_event_);
  delete wakeup_;
  ASSERT(dispatchers_.empty());
  DeleteCriticalSection(&selections_lock_);
  DeleteCriticalSection(&lock_);
}

// The socket is not added to dispatchers_ here; on a failed Create it is deleted and null
// returned.
talk_base::Socket* QvSocketManager::CreateSocket(int type) {
  QvSocket* socket = new QvSocket(this, INVALID_SOCKET);
  if (socket->Create(type)) return socket;
  delete socket;
  return nullptr;
}

talk_base::AsyncSocket* QvSocketManager::CreateAsyncSocket(int type) {
  QvAsyncSocket* socket = new QvAsyncSocket(this);
  if (socket->Create(type)) return socket;
  delete socket;
  return nullptr;
}

// The handle is used as given, without Create; Initialize is called in its place.
talk_base::AsyncSocket* QvSocketManager::AdoptSocket(SOCKET s, int type) {
  QvAsyncSocket* socket = new QvAsyncSocket(s, this, type);
  socket->Initialize();
  return socket;
}

void QvSocketManager::Add(talk_base::Dispatcher* dispatcher) {
  EnterCriticalSection(&lock_);
  // Adding a dispatcher that is already listed changes nothing.
  if (std::find(dispatchers_.begin(), dispatchers_.end(), dispatcher) == dispatchers_.end()) {
    // Selected anew by the next pass: an accepted socket comes with its listener's selection.
    ForgetSelection(dispatcher->GetSocketHandle());
    dispatchers_.push_back(dispatcher);
  }
  LeaveCriticalSection(&lock_);
}

void QvSocketManager::Remove(talk_base::Dispatcher* dispatcher) {
  EnterCriticalSection(&lock_);
  auto pos = std::find(dispatchers_.begin(), dispatchers_.end(), dispatcher);
  ASSERT(pos != dispatchers_.end());
  if (pos != dispatchers_.end()) {
    // A handle closed after this may come back for another socket.
    ForgetSelection(dispatcher->GetSocketHandle());
    // Each live cursor holds the index of the next dispatcher to visit. With dispatchers A, B, C
    // and a cursor at 2 (C next), removing A at p 0 moves C to 1, so the cursor drops to 1. A
    // cursor equal to p stays, since the follower now sits there. DispatchNetworkEvents' end
    // cursor always exceeds p and shrinks by one.
    size_t p = static_cast<size_t>(pos - dispatchers_.begin());
    dispatchers_.erase(pos);
    for (size_t* cursor : iterators_) {
      if (*cursor > p) --*cursor;
    }
  }
  LeaveCriticalSection(&lock_);
}

// True both on time-out and when woken; false only for a failed wait.
bool QvSocketManager::Wait(int timeout_ms, bool dispatch_io) {
  const LoopScope scope = {"QvSocketManager::Wait", dispatch_io, nullptr, 0};
  return RunLoop(timeout_ms, scope) != kLoopFailed;
}

int QvSocketManager::Wait2(int timeout_ms, bool dispatch_io) {
  const LoopScope scope = {"QvSocketManager::Wait2", dispatch_io, nullptr, 0};
  return RunLoop(timeout_ms, scope);
}

int QvSocketManager::HoldOnSockets(QvAsyncSocket** sockets, int count) {
  const LoopScope scope = {"QvSocketManager::HoldOnSockets", true, sockets, count};
  return RunLoop(-1, scope);
}

void QvSocketManager::SelectionReplaced(SOCKET s) { ForgetSelection(s); }

void QvSocketManager::ForgetSelection(SOCKET s) {
  if (s == INVALID_SOCKET) return;
  EnterCriticalSection(&selections_lock_);
  selections_.erase(s);
  LeaveCriticalSection(&selections_lock_);
}

void QvSocketManager::ForgetAllSelections() {
  EnterCriticalSection(&selections_lock_);
  selections_.clear();
  LeaveCriticalSection(&selections_lock_);
}

void QvSocketManager::SelectIfChanged(SOCKET s, long network_events) {
  EnterCriticalSection(&selections_lock_);
  // try_emplace makes no node for a socket that has one, which is every pass's case.
  auto selection = selections_.try_emplace(s, network_events);
  if (selection.second || selection.first->second != network_events) {
    selection.first->second = network_events;
    WSAEventSelect(s, network_event_, network_events);
  }
  LeaveCriticalSection(&selections_lock_);
}

void QvSocketManager::WakeUp() { wakeup_->SetSignaled(); }

void QvSocketManager::BreakWait() { WakeUp(); }

QvSocketManager* QvSocketManager::GetInstance() {
  static QvSocketManager* instance = nullptr;
  if (instance == nullptr) instance = new QvSocketManager();
  return instance;
}

int QvSocketManager::RunLoop(int timeout_ms, const LoopScope& scope) {
  const DWORD start = GetTickCount();
  // Raised on each entry, including nested ones.
  waiting_ = true;
  // A loop inside a handler of this one has lists of its own.
  PassLists nested;
  // Only the outermost loop uses lists_, so their vectors keep their capacity between its passes;
  // a nested loop must not overwrite the owners its caller is still dispatching.
  PassLists* lists = loop_depth_++ == 0 ? &lists_ : &nested;
  int end = RunPasses(timeout_ms, scope, start, lists);
  --loop_depth_;
  return end;
}

int QvSocketManager::RunPasses(int timeout_ms, const LoopScope& scope, DWORD start,
                               PassLists* lists) {
  std::vector<WSAEVENT>& events = lists->events;
  std::vector<talk_base::Dispatcher*>& owners = lists->owners;
  while (waiting_) {
    // network_event_ always sits at index 0, so a wait result k above 0 belongs to owners[k-1].
    events.assign(1, network_event_);
    owners.clear();
    SelectPass(scope, &events, &owners);

    DWORD timeout = WSA_INFINITE;
    if (timeout_ms != -1) {
      // The DWORD difference stays right across a GetTickCount wrap. For example, with timeout_ms
      // 500 and 620 ms spent, left is -120 and is clamped to 0, so the wait only polls.
      int left = timeout_ms - static_cast<int>(GetTickCount() - start);
      timeout = static_cast<DWORD>(std::max(0, left));
    }
    DWORD result = WSAWaitForMultipleEvents(static_cast<DWORD>(events.size()), events.data(),
                                            FALSE, timeout, FALSE);
    if (result == WSA_WAIT_FAILED) {
      Check(false, "false", scope);
      return kLoopFailed;
    }
    if (result == WSA_WAIT_TIMEOUT) return kLoopTimedOut;

    // The critical section is recursive, so handlers on this thread may call Add or Remove while
    // dispatch holds it.
    EnterCriticalSection(&lock_);
    DispatchSignalled(result - WSA_WAIT_EVENT_0, scope, owners);
    LeaveCriticalSection(&lock_);

    // A handler or another thread may have cleared waiting_ during dispatch.
    if (!waiting_) break;
    // Time used up after a dispatch ends the loop as kLoopEnded, not kLoopTimedOut.
    if (timeout_ms != -1 && static_cast<int>(GetTickCount() - start) >= timeout_ms) break;
  }
  return kLoopEnded;
}

void QvSocketManager::SelectPass(const LoopScope& scope, std::vector<WSAEVENT>* events,
                                 std::vector<talk_base::Dispatcher*>* owners) {
  EnterCriticalSection(&lock_);
  size_t i = 0;
  // Registered so that Remove can correct the cursor while handlers run.
  iterators_.push_back(&i);
  // The size is read anew each step, so that dispatchers added meanwhile are seen.
  while (i < dispatchers_.size()) {
    talk_base::Dispatcher* d = dispatchers_[i++];
    if (!IsWatched(scope, d)) continue;
    SOCKET h = d->GetSocketHandle();
    // When DeliverPendingClose returns true, the dispatcher is neither selected nor waited on in
    // this pass.
    if (d->DeliverPendingClose()) continue;
    if (h != INVALID_SOCKET) {
      SelectIfChanged(h, EventFlagsToNetworkEvents(d->GetWantedEvents()));
    } else {
      // A dispatcher without a handle contributes its own wait event; owners stays parallel to
      // events from index 1.
      events->push_back(d->GetWaitEvent());
      owners->push_back(d);
    }
  }
  // Cursors form a stack: a nested pass must have popped its own before this one pops.
  Check(iterators_.back() == &i, "iterators_.back() == &i", scope);
  iterators_.pop_back();
  LeaveCriticalSection(&lock_);
}

bool QvSocketManager::IsWatched(const LoopScope& scope, talk_base::Dispatcher* dispatcher) const {
  talk_base::Dispatcher* wakeup = wakeup_;
  // The wake-up is watched even when dispatch_io is false, so WakeUp can end any loop.
  if (dispatcher == wakeup) return true;
  if (!scope.dispatch_io) return false;
  if (scope.only == nullptr) return true;
  // A restricted loop watches only the listed sockets, by a linear search over count entries.
  for (int k = 0; k < scope.count; ++k) {
    if (static_cast<talk_base::Dispatcher*>(scope.only[k]) == dispatcher) return true;
  }
  return false;
}

void QvSocketManager::DispatchSignalled(size_t index, const LoopScope& scope,
                                        const std::vector<talk_base::Dispatcher*>& owners) {
  if (index > 0) {
    talk_base::Dispatcher* owner = owners[index - 1];
    // An owner that another thread removed while the manager waited is gone.
    if (std::find(dispatchers_.begin(), dispatchers_.end(), owner) == dispatchers_.end()) return;
    // Socket-less owners are called with no flags and no error.
    owner->BeforeEvent(0);
    owner->HandleEvent(0, 0);
    return;
  }
  // Reset before any socket is read, so that what sockets record from here on, in handlers
  // too, signals the next wait: their selections stay and would not record it again.
  WSAResetEvent(network_event_);
  if (scope.dispatch_io) {
    DispatchNetworkEvents(scope);
  } else {
    // What the sockets recorded stays unread and no longer signals: selecting them anew
    // records it again.
    ForgetAllSelections();
  }
}

void QvSocketManager::DispatchNetworkEvents(const LoopScope& scope) {
  // Fixed at the start, so dispatchers added by handlers wait for the next pass. It is registered
  // as a cursor so a removal shrinks it and the loop never reads past the end.
  size_t end = dispatchers_.size();
  size_t i = 0;
  iterators_.push_back(&i);
  iterators_.push_back(&end);
  while (i < end) {
    talk_base::Dispatcher* d = dispatchers_[i++];
    SOCKET s = d->GetSocketHandle();
    if (s == INVALID_SOCKET) continue;
    WSANETWORKEVENTS events;
    // Without the event: resetting it here would silence what an earlier socket of this
    // pass recorded since it was read.
    if (WSAEnumNetworkEvents(s, nullptr, &events) != 0) continue;
    // Each recorded event with a non-zero code is logged before dispatch, one warning per event.
    for (const auto& name : kNetworkEvents) {
      if ((events.lNetworkEvents & name.event) && events.iErrorCode[name.bit] != 0)
        LOG(LS_WARNING) << name.warning << events.iErrorCode[name.bit];
    }
    int error = 0;
    uint32_t flags = FlagsOfNetworkEvents(events, &error);
    // A socket with nothing recorded gets no call.
    if (flags != 0) {
      d->BeforeEvent(flags);
      d->HandleEvent(flags, error);
    }
  }
  Check(iterators_.back() == &end, "iterators_.back() == &end", scope);
  iterators_.pop_back();
  Check(iterators_.back() == &i, "iterators_.back() == &i", scope);
  iterators_.pop_back();
}

// Reports a failed condition through LogAssert under the loop's name, with the expression text.
void QvSocketManager::Check(bool condition, const char* expression, const LoopScope& scope) {
  if (!condition) talk_base::LogAssert(scope.name, __FILE__, __LINE__, expression);
}
