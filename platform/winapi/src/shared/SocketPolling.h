#pragma once
// What the waits need of the socket watcher (ws2_32's SocketWatcher): the one wait that
// sleeps in its poll, and waking it. See SocketWatcher.h for the rules.
namespace winapi {

// With WaitLock() held: makes the calling wait the poller unless another one is.
bool TryBecomeSocketPoller();
// With WaitLock() held: the poller leaves its place.
void LeaveSocketPoller();
// By the poller, without WaitLock(): sleeps up to timeout_ms (-1 for ever) until a report
// or an interruption, and hands the reports to their sockets.
void PollSockets(int timeout_ms);
// After a state change: wakes the poller unless it is the calling thread.
void InterruptSocketPoller();
// Hands out the reports that wait, unless a poller does that anyway.
void CollectSocketReports();
// Whether a socket left the look that began the calling thread's wait to its watch (whose
// report the wait's own poll hands out), since the last call.
bool TakeLooksLeftToWatches();

}  // namespace winapi
