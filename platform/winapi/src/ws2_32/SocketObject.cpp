#include "ws2_32/SocketObject.h"

#include "ws2_32/SocketWatcher.h"
#include "ws2_32/WinsockErrors.h"

#include <windows.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

namespace winapi {
namespace {

constexpr long kAllEvents = (1L << kMaxEventBits) - 1;

constexpr long Bit(int bit) { return 1L << bit; }

// The events a socket records whenever their condition holds and they are enabled.
constexpr long kLevelEvents = Bit(kReadBit) | Bit(kAcceptBit) | Bit(kOobBit);

// FD_CLOSE reports a connection the peer reset as aborted, as Windows does.
int CloseErrorOf(int reset) { return reset == WSAECONNRESET ? WSAECONNABORTED : reset; }

sockaddr_in ToLinux(const Ipv4Endpoint& endpoint) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.address;
  return address;
}

Ipv4Endpoint FromLinux(const sockaddr_in& address) {
  Ipv4Endpoint endpoint;
  endpoint.address = address.sin_addr.s_addr;
  endpoint.port = address.sin_port;
  return endpoint;
}

int LastError() { return WinsockErrorFromErrno(errno); }

int TakeSocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof(error);
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error;
}

struct LinuxOption {
  int level;
  int name;
};

bool TranslateOption(SocketOption option, LinuxOption* out) {
  switch (option) {
    case SocketOption::kAcceptConn: *out = {SOL_SOCKET, SO_ACCEPTCONN}; return true;
    case SocketOption::kBroadcast: *out = {SOL_SOCKET, SO_BROADCAST}; return true;
    case SocketOption::kDontFragment: *out = {IPPROTO_IP, IP_MTU_DISCOVER}; return true;
    case SocketOption::kError: *out = {SOL_SOCKET, SO_ERROR}; return true;
    case SocketOption::kKeepAlive: *out = {SOL_SOCKET, SO_KEEPALIVE}; return true;
    case SocketOption::kNoDelay: *out = {IPPROTO_TCP, TCP_NODELAY}; return true;
    case SocketOption::kReceiveBuffer: *out = {SOL_SOCKET, SO_RCVBUF}; return true;
    case SocketOption::kReuseAddr: *out = {SOL_SOCKET, SO_REUSEADDR}; return true;
    case SocketOption::kSendBuffer: *out = {SOL_SOCKET, SO_SNDBUF}; return true;
    case SocketOption::kTimeToLive: *out = {IPPROTO_IP, IP_TTL}; return true;
    case SocketOption::kType: *out = {SOL_SOCKET, SO_TYPE}; return true;
    case SocketOption::kTypeOfService: *out = {IPPROTO_IP, IP_TOS}; return true;
  }
  return false;
}

// An option the protocol does not have is WSAENOPROTOOPT on Windows.
int OptionError() {
  return errno == ENOPROTOOPT || errno == EOPNOTSUPP ? WSAENOPROTOOPT : LastError();
}

}  // namespace

SocketObject::SocketObject(Key, int fd, SocketKind kind) : fd_(fd), kind_(kind) {
  // A datagram socket can send at once: its first selection records FD_WRITE, once.
  if (!IsStream()) armed_ |= Bit(kWriteBit);
}

SocketObject::~SocketObject() {
  if (watch_id_ != 0) {
    SocketWatcher::Instance().Withdraw(watch_id_);
    // Closing the descriptor ends its watch; a lasting one could report until then.
    if (watch_lasting_) {
      SocketWatcher::Instance().Watch(fd_, watch_id_, watch_generation_, 0, &watch_added_);
    }
  }
  ::close(fd_);
}

std::shared_ptr<SocketObject> SocketObject::Open(SocketKind kind, int* error) {
  int type = kind == SocketKind::kStream ? SOCK_STREAM : SOCK_DGRAM;
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = LastError();
    return nullptr;
  }
  return std::make_shared<SocketObject>(Key(), fd, kind);
}

int SocketObject::Bind(const Ipv4Endpoint& local) {
  sockaddr_in address = ToLinux(local);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return LastError();
  std::lock_guard<std::mutex> hold(mutex_);
  bound_ = true;
  return 0;
}

int SocketObject::Listen(int backlog) {
  if (!IsStream()) return WSAEOPNOTSUPP;
  std::lock_guard<std::mutex> hold(mutex_);
  if (!bound_) return WSAEINVAL;  // Linux would pick a port; Windows wants a bind first
  if (::listen(fd_, backlog < 0 ? 0 : backlog) != 0) return LastError();
  listening_ = true;
  Rearm(0);
  return 0;
}

std::shared_ptr<SocketObject> SocketObject::Accept(Ipv4Endpoint* peer, int* error) {
  const bool nonblocking = nonblocking_.load();
  sockaddr_in address = {};
  socklen_t length = sizeof(address);
  int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&address), &length,
                     SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0));
  int accept_error = fd < 0 ? LastError() : 0;
  std::shared_ptr<EventObject> event;
  long selected;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Rearm(Bit(kAcceptBit));  // every accept call re-enables FD_ACCEPT, a failed one too
    event = event_;
    selected = selected_;
  }
  if (fd < 0) {
    *error = accept_error;
    return nullptr;
  }
  auto accepted = std::make_shared<SocketObject>(Key(), fd, SocketKind::kStream);
  {
    std::lock_guard<std::mutex> hold(accepted->mutex_);
    accepted->nonblocking_ = nonblocking;
    accepted->bound_ = true;
    accepted->established_ = true;
    accepted->nodelay_ = nodelay_.load();  // Linux hands the listener's setting on
    // Accepted: room to write, once, and every other event still to come.
    accepted->armed_ = kLevelEvents | Bit(kWriteBit) | Bit(kCloseBit);
    // Windows hands the listener's buffer sizes on to the accepted socket.
    accepted->receive_buffer_set_ = receive_buffer_set_.load();
    accepted->send_buffer_set_ = send_buffer_set_.load();
    // The accepted socket takes over the listening socket's selection.
    accepted->InheritSelection(std::move(event), selected);
  }
  if (peer != nullptr) *peer = FromLinux(address);
  return accepted;
}

int SocketObject::Connect(const Ipv4Endpoint& remote) {
  sockaddr_in address = ToLinux(remote);
  int result = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int error_number = result == 0 ? 0 : errno;
  std::lock_guard<std::mutex> hold(mutex_);
  if (result == 0) {
    bound_ = true;
    established_ = IsStream();
    outcome_pending_ = true;  // FD_CONNECT follows even an immediate success
    connect_error_ = 0;
    Rearm(Bit(kConnectBit) | Bit(kWriteBit));
    return 0;
  }
  if (error_number == EINPROGRESS) {
    bound_ = true;
    connecting_ = true;
    Rearm(Bit(kConnectBit) | Bit(kWriteBit));
  }
  return WinsockErrorFromErrno(error_number);
}

int SocketObject::Send(const void* data, int length, int flags, const Ipv4Endpoint* to,
                       int* done) {
  int linux_flags = MSG_NOSIGNAL;
  if (flags & kFlagOob) linux_flags |= MSG_OOB;
  if (flags & kFlagDontRoute) linux_flags |= MSG_DONTROUTE;
  ssize_t sent;
  if (to != nullptr) {
    sockaddr_in address = ToLinux(*to);
    sent = ::sendto(fd_, data, length, linux_flags, reinterpret_cast<sockaddr*>(&address),
                    sizeof(address));
  } else {
    sent = ::send(fd_, data, length, linux_flags);
  }
  int error_number = sent < 0 ? errno : 0;
  std::lock_guard<std::mutex> hold(mutex_);
  if (sent >= 0) {
    if (IsStream() && sent > 0) established_ = true;
    if (!IsStream()) bound_ = true;
    *done = static_cast<int>(sent);
    return 0;
  }
  if (error_number == EAGAIN) {
    Rearm(Bit(kWriteBit));  // FD_WRITE comes once room returns
    return WSAEWOULDBLOCK;
  }
  return ErrorOfFailedTransfer(error_number);
}

int SocketObject::Receive(void* buffer, int length, int flags, Ipv4Endpoint* from, int* done) {
  int linux_flags = 0;
  if (flags & kFlagOob) linux_flags |= MSG_OOB;
  if (flags & kFlagPeek) linux_flags |= MSG_PEEK;
  if (flags & kFlagWaitAll) linux_flags |= MSG_WAITALL;
  if (receive_shut_.load()) {
    std::lock_guard<std::mutex> hold(mutex_);
    Rearm(Bit(kReadBit));
    return WSAESHUTDOWN;
  }
  sockaddr_in address = {};
  iovec piece = {buffer, static_cast<size_t>(length)};
  msghdr message = {};
  message.msg_name = from != nullptr ? &address : nullptr;
  message.msg_namelen = from != nullptr ? sizeof(address) : 0;
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  ssize_t received = ::recvmsg(fd_, &message, linux_flags);
  int error_number = received < 0 ? errno : 0;
  std::lock_guard<std::mutex> hold(mutex_);
  // Every receive re-enables FD_READ, a failed one too; an out-of-band one FD_OOB.
  Rearm((flags & kFlagOob) ? Bit(kOobBit) : Bit(kReadBit));
  if (received < 0) {
    return error_number == EAGAIN ? WSAEWOULDBLOCK : ErrorOfFailedTransfer(error_number);
  }
  if (received == 0 && IsStream() && length > 0 && reset_error_ != 0) return reset_error_;
  if (IsStream() && received > 0) established_ = true;
  if (from != nullptr) *from = FromLinux(address);
  *done = static_cast<int>(received);
  if (!IsStream() && (message.msg_flags & MSG_TRUNC)) return WSAEMSGSIZE;
  return 0;
}

int SocketObject::ErrorOfFailedTransfer(int error_number) {
  if (!IsStream() && error_number == ECONNREFUSED) return WSAECONNRESET;  // ICMP unreachable
  if (error_number == EPIPE) {
    if (send_shut_) return WSAESHUTDOWN;
    if (reset_error_ != 0) return reset_error_;
    return established_ ? WSAECONNRESET : WSAENOTCONN;
  }
  int error = WinsockErrorFromErrno(error_number);
  if (IsStream() && (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAETIMEDOUT))
    reset_error_ = error;
  return error;
}

int SocketObject::Shutdown(int how) {
  int linux_how = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : how == 2 ? SHUT_RDWR : -1;
  if (linux_how < 0) return WSAEINVAL;
  if (::shutdown(fd_, linux_how) != 0) return LastError();
  std::lock_guard<std::mutex> hold(mutex_);
  if (linux_how != SHUT_WR) receive_shut_ = true;
  if (linux_how != SHUT_RD) send_shut_ = true;
  return 0;
}

int SocketObject::SetNonBlocking(bool on) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!on && selected_ != 0) return WSAEINVAL;  // a selected socket stays non-blocking
  if (on == nonblocking_) return 0;  // the descriptor has that mode already
  int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
    return LastError();
  nonblocking_ = on;
  return 0;
}

int SocketObject::BytesAvailable(unsigned long* count) {
  int available = 0;
  if (ioctl(fd_, FIONREAD, &available) != 0) {
    if (errno != EINVAL) return LastError();
    available = 0;  // a listening socket has no data
  }
  *count = static_cast<unsigned long>(available);
  return 0;
}

int SocketObject::LocalAddress(Ipv4Endpoint* local) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!bound_) return WSAEINVAL;
  }
  sockaddr_in address = {};
  socklen_t length = sizeof(address);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return LastError();
  *local = FromLinux(address);
  return 0;
}

int SocketObject::PeerAddress(Ipv4Endpoint* peer) {
  sockaddr_in address = {};
  socklen_t length = sizeof(address);
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return LastError();
  *peer = FromLinux(address);
  return 0;
}

int SocketObject::GetOption(SocketOption option, int* value) {
  if (option == SocketOption::kType) {
    // Fixed when the socket was made; asked of every socket the service accepts.
    *value = IsStream() ? SOCK_STREAM : SOCK_DGRAM;
    return 0;
  }
  LinuxOption linux_option;
  if (!TranslateOption(option, &linux_option)) return WSAENOPROTOOPT;
  int raw = 0;
  socklen_t length = sizeof(raw);
  if (getsockopt(fd_, linux_option.level, linux_option.name, &raw, &length) != 0)
    return OptionError();
  switch (option) {
    case SocketOption::kDontFragment:
      *value = raw == IP_PMTUDISC_DO || raw == IP_PMTUDISC_PROBE;
      break;
    case SocketOption::kError:
      *value = WinsockErrorFromErrno(raw);
      break;
    case SocketOption::kReceiveBuffer:
    case SocketOption::kSendBuffer: {
      // What was set reads back unchanged; Linux would report its own rounding, doubled.
      int set = option == SocketOption::kReceiveBuffer ? receive_buffer_set_.load()
                                                       : send_buffer_set_.load();
      *value = set >= 0 ? set : raw / 2;
      break;
    }
    default:
      *value = raw;
  }
  return 0;
}

int SocketObject::SetOption(SocketOption option, int value) {
  LinuxOption linux_option;
  if (!TranslateOption(option, &linux_option)) return WSAENOPROTOOPT;
  if (option == SocketOption::kError || option == SocketOption::kType ||
      option == SocketOption::kAcceptConn)
    return WSAENOPROTOOPT;
  // Nagle's algorithm as the stream has it already needs no call: every accepted socket
  // of the service is told so.
  const int nodelay = value != 0;
  if (option == SocketOption::kNoDelay && IsStream() && nodelay_.load() == nodelay) return 0;
  int raw = value;
  if (option == SocketOption::kDontFragment) raw = value ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  if (setsockopt(fd_, linux_option.level, linux_option.name, &raw, sizeof(raw)) != 0)
    return OptionError();
  if (option == SocketOption::kNoDelay) nodelay_ = nodelay;
  if (option == SocketOption::kReceiveBuffer) receive_buffer_set_ = value;
  if (option == SocketOption::kSendBuffer) send_buffer_set_ = value;
  return 0;
}

int SocketObject::GetLinger(int* on, int* seconds) {
  if (!IsStream()) return WSAENOPROTOOPT;  // lingering is for connections
  linger value = {};
  socklen_t length = sizeof(value);
  if (getsockopt(fd_, SOL_SOCKET, SO_LINGER, &value, &length) != 0) return OptionError();
  *on = value.l_onoff;
  *seconds = value.l_linger;
  return 0;
}

int SocketObject::SetLinger(int on, int seconds) {
  if (!IsStream()) return WSAENOPROTOOPT;
  linger value = {on, seconds};
  if (setsockopt(fd_, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0) return OptionError();
  return 0;
}

int SocketObject::Select(std::shared_ptr<EventObject> event, long events) {
  std::lock_guard<std::mutex> hold(mutex_);
  ForgetUnreported();
  if (events == 0) {
    event_.reset();
    selected_ = 0;
    UpdateWatch();
    return 0;
  }
  if (!nonblocking_) {
    int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return LastError();
    nonblocking_ = true;
  }
  event_ = std::move(event);
  event_->NoteSocketSelected();
  selected_ = events & kAllEvents;
  deferred_ = false;  // deferred to the event selected before: the new one looks
  // A new selection re-enables nothing: it records only what holds among the events not
  // reported since their last re-enabling call.
  Rearm(0);
  return 0;
}

void SocketObject::ForgetUnreported() {
  // An event counts as reported once WSAEnumNetworkEvents handed it out; one the new
  // selection clears unseen is recorded again while its condition holds.
  armed_ |= record_.events;
  if (record_.events & Bit(kConnectBit)) outcome_pending_ = true;
  record_ = NetworkEventRecord();
}

void SocketObject::InheritSelection(std::shared_ptr<EventObject> event, long events) {
  if (events == 0) return;
  event_ = std::move(event);  // noted as followed by sockets when the listener selected it
  selected_ = events;
  deferred_ = false;
  Rearm(0);
}

void SocketObject::TakeNetworkEvents(EventObject* event, NetworkEventRecord* record) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (deferred_) Evaluate();
  *record = record_;
  record_ = NetworkEventRecord();
  if (event != nullptr) event->ResetSignal();
}

void SocketObject::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  closed_ = true;
  event_.reset();
  selected_ = 0;
  UpdateWatch();
}

void SocketObject::OnWatchedReady(uint32_t generation, uint32_t ready) {
  std::lock_guard<std::mutex> hold(mutex_);
  // A report of an older watch is stale: the newer one was set up after a fresh look at the
  // socket, and epoll reports whatever holds at that moment under the newer generation.
  if (closed_ || generation != watch_generation_) return;
  const uint32_t watched = watch_events_;
  if (!watch_lasting_) watch_events_ = 0;  // the one-shot watch has fired
  auto state = [this] {
    return std::make_tuple(connecting_, established_, outcome_pending_, peer_closed_,
                           record_.events);
  };
  auto before = state();
  if (!closed_ && selected_ != 0 && WatchTellsAll(watched)) {
    deferred_ = false;
    EvaluateReadiness(static_cast<short>(
        ready & (EPOLLIN | EPOLLPRI | EPOLLOUT | EPOLLRDHUP | EPOLLERR | EPOLLHUP)));
  } else {
    Evaluate();
  }
  // A report that changed nothing would come again at once; wait for the next re-enabling
  // call instead of spinning.
  if (state() == before) {
    suspended_ = true;
    UpdateWatch();
  }
}

void SocketObject::Rearm(long events) {
  armed_ |= events;
  suspended_ = false;
  // The look at the socket (a poll and a new watch) waits for the next wait on the event or
  // the next enumeration: a request served without waiting then costs no look at all.
  if (deferred_) return;
  if (!closed_ && selected_ != 0 && event_ && event_->Defer(weak_from_this())) {
    deferred_ = true;
    return;
  }
  Evaluate();
}

void SocketObject::Refresh() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!deferred_) return;
  if (listening_ && !closed_ && selected_ != 0 && !SocketWatcher::Instance().Polling()) {
    // A connection that waits already is reported as soon as the watch is set, and with no
    // other poller the waiting thread sees that report itself, polling or collecting: the
    // watch is the look.
    deferred_ = false;
    UpdateWatch();
    SocketWatcher::NoteLookLeftToWatch();
    return;
  }
  Evaluate();
}

void SocketObject::Settle() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (deferred_) Evaluate();
}

void SocketObject::Evaluate() {
  deferred_ = false;
  if (closed_ || selected_ == 0) {
    UpdateWatch();
    return;
  }
  pollfd probe = {fd_, POLLIN | POLLOUT | POLLRDHUP | POLLPRI, 0};
  SocketWatcher::Instance().CountLook();
  if (::poll(&probe, 1, 0) < 0) probe.revents = 0;
  EvaluateReadiness(probe.revents);
}

bool SocketObject::WatchTellsAll(uint32_t watched) const {
  // All a listening socket waits for is a connection, which its report tells already.
  if (listening_) return true;
  // A connected stream's watch asks for the readiness of every event still to be recorded
  // (UpdateWatch); with data and the peer's close among them, its report tells what a poll
  // would, and no connect outcome waits to be recorded besides.
  if (!IsStream() || !established_ || connecting_ || outcome_pending_ || peer_closed_) {
    return false;
  }
  return (watched & EPOLLIN) && (watched & EPOLLRDHUP);
}

bool SocketObject::MayHaveUncollectedReport() {
  std::lock_guard<std::mutex> hold(mutex_);
  // A listener's lasting watch stays set after its report; a report can tell something new
  // only while FD_ACCEPT is enabled again.
  if (watch_lasting_) return watch_events_ != 0 && (selected_ & armed_ & Bit(kAcceptBit));
  return watch_events_ != 0;
}

void SocketObject::EvaluateReadiness(short revents) {
  NoteConnectOutcome(revents);
  NotePeerClose(revents);
  long fired = 0;
  const bool data = HasDataToRead(revents);
  if (data) Record(kReadBit, 0, &fired);
  if (listening_ && (revents & POLLIN)) Record(kAcceptBit, 0, &fired);
  if (IsStream() && (revents & POLLPRI)) Record(kOobBit, 0, &fired);  // urgent data
  bool can_send = IsStream() ? established_ && !connecting_ : true;
  if (can_send && (revents & POLLOUT)) Record(kWriteBit, 0, &fired);
  if (outcome_pending_ && Record(kConnectBit, connect_error_, &fired)) outcome_pending_ = false;
  // A graceful close is recorded once the data before it has been read; a reset at once.
  bool data_left = close_error_ == 0 && IsStream() && data;
  if (peer_closed_ && !data_left) Record(kCloseBit, close_error_, &fired);
  if (fired != 0 && event_) event_->Set();
  UpdateWatch();
}

void SocketObject::NoteConnectOutcome(short revents) {
  if (!connecting_ || !(revents & (POLLOUT | POLLERR | POLLHUP))) return;
  int error = TakeSocketError(fd_);
  connecting_ = false;
  outcome_pending_ = true;
  connect_error_ = WinsockErrorFromErrno(error);
  if (error == 0) established_ = true;
}

void SocketObject::NotePeerClose(short revents) {
  if (!IsStream() || !established_ || connecting_ || peer_closed_) return;
  if (revents & POLLERR) {
    int error = WinsockErrorFromErrno(TakeSocketError(fd_));
    reset_error_ = error != 0 ? error : WSAECONNRESET;
    close_error_ = CloseErrorOf(reset_error_);
    peer_closed_ = true;
  } else if ((revents & POLLRDHUP) && !receive_shut_) {
    close_error_ = CloseErrorOf(reset_error_);  // 0 for a graceful close
    peer_closed_ = true;
  }
}

bool SocketObject::HasDataToRead(short revents) const {
  if (listening_) return false;
  if (!IsStream()) return revents & (POLLIN | POLLERR);  // an error is news to read too
  if (!(revents & POLLIN)) return false;
  // Every look and watch of a stream asks for POLLRDHUP: readable without the end of the
  // stream or an error means bytes to read. Otherwise only the count tells.
  if (!(revents & (POLLRDHUP | POLLERR | POLLHUP))) return true;
  int available = 0;
  return ioctl(fd_, FIONREAD, &available) == 0 && available > 0;
}

bool SocketObject::Record(int bit, int error, long* fired) {
  long mask = Bit(bit);
  if (!(selected_ & mask) || !(armed_ & mask)) return false;
  record_.events |= mask;
  record_.errors[bit] = error;
  armed_ &= ~mask;
  *fired |= mask;
  return true;
}

uint32_t SocketObject::WantedWatch() const {
  uint32_t wanted = 0;
  long live = closed_ || suspended_ ? 0 : selected_ & armed_;
  bool connected = !IsStream() || (established_ && !connecting_);
  if ((live & Bit(kReadBit)) && connected && !peer_closed_) wanted |= EPOLLIN;
  if ((live & Bit(kAcceptBit)) && listening_) wanted |= EPOLLIN;
  if ((live & Bit(kOobBit)) && IsStream() && connected && !peer_closed_) wanted |= EPOLLPRI;
  if ((live & Bit(kWriteBit)) && connected) wanted |= EPOLLOUT;
  if (live != 0 && connecting_) wanted |= EPOLLOUT;  // the connect outcome, whatever waits on it
  if ((live & Bit(kCloseBit)) && IsStream() && connected && !peer_closed_) wanted |= EPOLLRDHUP;
  return wanted;
}

void SocketObject::UpdateWatch() {
  const uint32_t wanted = WantedWatch();
  // A closed socket's one-shot watch is left to its descriptor, which ends it: at most one
  // more report comes, and it finds the socket closed.
  if (closed_ && !watch_lasting_) {
    watch_events_ = 0;
    return;
  }
  // A listener's watch lasts: a connection that waits is reported by the next poll of the
  // watcher, so neither recording FD_ACCEPT nor enabling it again by an accept changes
  // anything in the kernel. A report that comes while FD_ACCEPT is recorded finds nothing
  // new and suspends the watch until the next accept.
  const bool lasting = listening_ && wanted != 0;
  if (watch_lasting_ && watch_added_) {
    const bool held_back = wanted == 0 && !closed_ && !suspended_ && (selected_ & Bit(kAcceptBit));
    if (wanted == watch_events_ || held_back) return;
  }
  // Any other watch is new even for the same events: a report of the older one may be on its
  // way, for readiness that the look just taken has counted already.
  if (wanted == 0 && watch_events_ == 0) return;
  if (watch_id_ == 0) watch_id_ = SocketWatcher::Instance().Enroll(weak_from_this());
  ++watch_generation_;  // whatever the older watch still reports is stale now
  SocketWatcher::Instance().Watch(fd_, watch_id_, watch_generation_, wanted, &watch_added_,
                                  lasting);
  watch_events_ = watch_added_ ? wanted : 0;
  watch_lasting_ = lasting && watch_added_;
}

}  // namespace winapi
