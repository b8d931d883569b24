#pragma once
// The socket object behind a SOCKET: one Linux socket and its event-select state.
//
// This header sees neither winsock2.h nor the Linux socket headers, whose names clash:
// Winsock.cpp translates the Winsock structures and constants into the plain values below,
// SocketObject.cpp translates those into Linux calls. Operations return 0 or a Winsock
// error code (WSAE...).
//
// Event select follows the documented Winsock rules. Each network event is recorded once,
// then not again until its re-enabling call (recv/recvfrom for FD_READ, recv with MSG_OOB for
// FD_OOB, accept for FD_ACCEPT, a send that would block for FD_WRITE); FD_READ, FD_OOB and
// FD_ACCEPT are level triggered, so re-enabling records them at once while the condition
// holds. FD_WRITE is recorded when the socket becomes connected (or is accepted) and once
// room returns after a would-block send; a datagram socket records it once, when first
// selected. FD_CONNECT and FD_CLOSE carry their error codes and are recorded once; a graceful
// FD_CLOSE waits until the data before it is read; an accepted socket never records
// FD_CONNECT. WSAEventSelect clears the record and re-enables only what the record held
// unreported (an event counts as reported once WSAEnumNetworkEvents handed it out): it records
// what holds of the events not reported since their re-enabling call, so selecting again, or
// selecting 0 and then again, reports nothing new.
// Readiness that arrives later is seen by the socket watcher (SocketWatcher), which sets the
// selected event.
#include "shared/EventObject.h"
#include "shared/KernelObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace winapi {

// Bit numbers of the network events, equal to winsock2.h's FD_*_BIT.
enum NetworkEventBit {
  kReadBit = 0,
  kWriteBit = 1,
  kOobBit = 2,
  kAcceptBit = 3,
  kConnectBit = 4,
  kCloseBit = 5,
  kMaxEventBits = 10,
};

struct NetworkEventRecord {
  long events = 0;
  int errors[kMaxEventBits] = {};
};

// An IPv4 address and port, both in network byte order.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

enum class SocketKind { kStream, kDatagram };

// Socket options by meaning; the Winsock and the Linux numbers are each side's business.
enum class SocketOption {
  kAcceptConn,
  kBroadcast,
  kDontFragment,
  kError,
  kKeepAlive,
  kNoDelay,
  kReceiveBuffer,
  kReuseAddr,
  kSendBuffer,
  kTimeToLive,
  kType,  // the value is SOCK_STREAM (1) or SOCK_DGRAM (2), alike on both sides
  kTypeOfService,
};

// Transfer flags by meaning.
enum TransferFlag { kFlagOob = 1, kFlagPeek = 2, kFlagDontRoute = 4, kFlagWaitAll = 8 };

class SocketObject : public KernelObject, public std::enable_shared_from_this<SocketObject> {
  // Only Open and Accept make sockets; the key lets make_shared call the constructor.
  struct Key {
    explicit Key() = default;
  };

 public:
  SocketObject(Key, int fd, SocketKind kind);
  // Null with *error set when no socket could be made.
  static std::shared_ptr<SocketObject> Open(SocketKind kind, int* error);
  ~SocketObject() override;

  int Bind(const Ipv4Endpoint& local);
  int Listen(int backlog);
  // Null with *error set on failure.
  std::shared_ptr<SocketObject> Accept(Ipv4Endpoint* peer, int* error);
  int Connect(const Ipv4Endpoint& remote);
  // to is null for send; *done is the byte count on success.
  int Send(const void* data, int length, int flags, const Ipv4Endpoint* to, int* done);
  int Receive(void* buffer, int length, int flags, Ipv4Endpoint* from, int* done);
  int Shutdown(int how);  // SD_RECEIVE 0, SD_SEND 1, SD_BOTH 2
  int SetNonBlocking(bool on);
  int BytesAvailable(unsigned long* count);
  int LocalAddress(Ipv4Endpoint* local);
  int PeerAddress(Ipv4Endpoint* peer);
  int GetOption(SocketOption option, int* value);
  int SetOption(SocketOption option, int value);
  int GetLinger(int* on, int* seconds);
  int SetLinger(int on, int seconds);

  // WSAEventSelect: events 0 ends the selection (the event is ignored then).
  int Select(std::shared_ptr<EventObject> event, long events);
  // WSAEnumNetworkEvents: hands out and clears the record; resets event when given.
  void TakeNetworkEvents(EventObject* event, NetworkEventRecord* record);
  // closesocket: ends the selection; the Linux socket closes with the last reference.
  void Close();

  // From the socket watcher: the socket may have become ready, reported by the watch of
  // that generation with the epoll events it saw.
  void OnWatchedReady(uint32_t generation, uint32_t ready);
  // Whether a watch of this socket may have a report that nobody collected yet.
  bool MayHaveUncollectedReport();
  // A wait on the selected event begins: looks at the readiness that Rearm left for it.
  void Refresh() override;
  // A reset of the selected event: looks at the readiness that Rearm left, in full.
  void Settle() override;

 private:
  bool IsStream() const { return kind_ == SocketKind::kStream; }
  // The steps of the event-select state, all with mutex_ held.
  void Rearm(long events);
  void Evaluate();
  void EvaluateReadiness(short revents);
  void NoteConnectOutcome(short revents);
  void NotePeerClose(short revents);
  // revents from a look or watch that asked for POLLRDHUP.
  bool HasDataToRead(short revents) const;
  bool WatchTellsAll(uint32_t watched) const;
  uint32_t WantedWatch() const;  // the epoll events the socket's watch asks for now
  bool Record(int bit, int error, long* fired);
  void UpdateWatch();
  void ForgetUnreported();
  void InheritSelection(std::shared_ptr<EventObject> event, long events);
  int ErrorOfFailedTransfer(int error_number);

  const int fd_;
  const SocketKind kind_;
  std::mutex mutex_;
  bool closed_ = false;
  // Changed with mutex_ held; read without it where nothing else needs the lock.
  std::atomic<bool> nonblocking_{false};
  bool bound_ = false;
  bool listening_ = false;
  bool connecting_ = false;      // a non-blocking connect is under way
  bool established_ = false;     // a stream that is or was connected
  bool outcome_pending_ = false;  // FD_CONNECT still to be recorded, with connect_error_
  int connect_error_ = 0;
  bool peer_closed_ = false;     // FD_CLOSE condition, with close_error_
  int close_error_ = 0;
  int reset_error_ = 0;          // a reset seen while probing; later transfers report it
  std::atomic<bool> receive_shut_{false};  // changed with mutex_ held, as nonblocking_
  bool send_shut_ = false;
  std::shared_ptr<EventObject> event_;
  long selected_ = 0;
  // Events whose next occurrence is recorded: those that hold by level and FD_CLOSE, until
  // reported.
  long armed_ = (1L << kReadBit) | (1L << kOobBit) | (1L << kAcceptBit) | (1L << kCloseBit);
  NetworkEventRecord record_;
  uint32_t watch_id_ = 0;        // 0 until the watcher knows the socket
  bool watch_added_ = false;
  uint32_t watch_generation_ = 0;  // of the latest watch; reports of older ones are stale
  uint32_t watch_events_ = 0;    // what the latest watch waits for; 0 once it has reported
  bool watch_lasting_ = false;   // the latest watch reports until changed (a listener's)
  bool suspended_ = false;       // watching paused until the next re-enabling call
  bool deferred_ = false;        // re-enabled, not looked at yet: the next wait looks
  std::atomic<int> nodelay_{0};  // TCP_NODELAY as last set (new streams have it off)
  // SO_RCVBUF and SO_SNDBUF as set (-1: never set), which is what they read back; each
  // stands alone, so setting one takes no lock.
  std::atomic<int> receive_buffer_set_{-1};
  std::atomic<int> send_buffer_set_{-1};
};

}  // namespace winapi
