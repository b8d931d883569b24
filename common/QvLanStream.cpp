/*
 * Wraps one owned async socket as a stream that can also block. The socket's signals are forwarded
 * through SignalEvent as stream event flags. The Sync operations loop on Recv and Send, and on
 * would-block they wait on the socket layer's own read or write event. Each wait is bounded by the
 * per-call time-out (or its default) and by an optional absolute deadline. HoldOn swaps the event
 * handler for one that drains and discards incoming data, and makes Sync calls return SR_BLOCK
 * until Continue. Close, HoldOn and BreakWait set the layer's break event, so a wait in progress
 * ends at once.
 */
#include "common/QvLanStream.h"

#include "common/QvSocket.h"

#include <talk_base/Dispatcher.h>
#include <talk_base/Logging.h>
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <climits>

namespace {

// Fallback seconds per operation, picked by TimeoutSeconds when a call passes 0 seconds and 0
// microseconds; SetTimeout replaces the read and write values but not the connect one.
const int32_t kDefaultConnectTimeout = 15;
const int32_t kDefaultReadTimeout = 10;
const int32_t kDefaultWriteTimeout = 75;
// Largest piece handed to one receive.
const int32_t kReadPiece = 2048;
// What one readable event may throw away while held.
const size_t kDropBufferSize = 0x40000;
// Each pass of SyncWriteAll waits this long for room before it logs and tries again.
const int32_t kWriteAllPassSeconds = 3;
// Receive and send failures with these codes are retried at once when the caller asked for
// the error: no error at all, and EINVAL. A socket stuck in that state would spin the
// thread, so a call gives up after this many retries in a row.
const int kNoError = 0;
const int kInvalidArgument = 22;
// The counter resets after each successful receive or send. So only a run of failures ends the
// call: the 16th retry is still made, and the 17th failure in a row is returned as an error.
const int kImmediateRetryLimit = 16;
// A pass of SyncReadAll that failed with EINTR keeps what it got and the loop goes on.
const int kInterrupted = 4;
// The connect event of the socket reports the stream open, readable and writable.
const int kOpenEvents = talk_base::SE_OPEN | talk_base::SE_READ | talk_base::SE_WRITE;
const char kHoldOnTag[] = "QvLanStream::HoldOnStreamEvent: ";

// Writes through an optional out-pointer; every count and error parameter in this stream may be
// null.
template <class T>
void Store(T* out, T value) {
  if (out) {
    *out = value;
  }
}

bool IsRetriedAtOnce(int error) { return error == kNoError || error == kInvalidArgument; }

}  // namespace

// socket_ starts null because Attach compares the new socket with socket_ and deletes the old one.
QvLanStream::QvLanStream(talk_base::AsyncSocket* socket)
    : socket_(nullptr),
      connectTimeout_(kDefaultConnectTimeout),
      readTimeout_(kDefaultReadTimeout),
      writeTimeout_(kDefaultWriteTimeout),
      held_(false),
      closed_(false),
      writeChunkLimit_(0),
      streamType_(0),
      deadline_(0) {
  Attach(socket);
}

QvLanStream::~QvLanStream() { Attach(nullptr); }

// Attaching the socket already held does nothing, so it is neither deleted nor connected twice.
void QvLanStream::Attach(talk_base::AsyncSocket* socket) {
  if (socket == socket_) {
    return;
  }
  // The previous socket is owned and deleted here. A null argument leaves the stream without a
  // socket, which is how the destructor frees it.
  delete socket_;
  socket_ = socket;
  if (!socket_) {
    return;
  }
  socket_->SignalReadEvent.connect(this, &QvLanStream::OnReadEvent);
  socket_->SignalWriteEvent.connect(this, &QvLanStream::OnWriteEvent);
  socket_->SignalConnectEvent.connect(this, &QvLanStream::OnConnectEvent);
  socket_->SignalCloseEvent.connect(this, &QvLanStream::OnCloseEvent);
}

// All four handlers are disconnected, so the returned socket no longer calls into this stream; the
// caller owns it from now on.
talk_base::AsyncSocket* QvLanStream::Detach() {
  talk_base::AsyncSocket* socket = socket_;
  if (socket) {
    socket->SignalReadEvent.disconnect(this);
    socket->SignalWriteEvent.disconnect(this);
    socket->SignalConnectEvent.disconnect(this);
    socket->SignalCloseEvent.disconnect(this);
  }
  socket_ = nullptr;
  return socket;
}

// Every blocking wait goes through this cast, so socket_ is expected to be a QvSocket of the
// socket layer.
QvSocket* QvLanStream::Layer() const { return static_cast<QvSocket*>(socket_); }

int QvLanStream::LastError() const { return socket_->GetError(); }

// Only the pair 0 and 0 selects the fallback; otherwise microseconds are ignored. For example, (0,
// 500) means a 0-second wait, while (0, 0) means the default.
int QvLanStream::TimeoutSeconds(int32_t seconds, int32_t microseconds, int32_t fallback) const {
  return seconds == 0 && microseconds == 0 ? fallback : seconds;
}

// Stored as an absolute tick value; 0 or a negative value clears it. Calling it with 500 at tick
// 10000 sets the deadline to 10500.
void QvLanStream::SetDeadline(int32_t milliseconds) {
  deadline_ = milliseconds > 0 ? GetTickCount64() + static_cast<ULONGLONG>(milliseconds) : 0;
}

// Negative seconds mean an unbounded wait (-1), and large values clamp to INT_MAX. With a deadline
// the shorter of the two wins, and an unbounded wait becomes what is left. For example, 10 s with
// 2500 ms left gives 2500; a passed deadline gives 0.
int QvLanStream::WaitMs(int seconds) const {
  int ms = seconds < 0 ? -1 : (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
  if (deadline_ == 0) {
    return ms;
  }
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG left64 = deadline_ > now ? deadline_ - now : 0;
  const int left = static_cast<int>(std::min<ULONGLONG>(left64, INT_MAX));
  return ms < 0 ? left : std::min(ms, left);
}

bool QvLanStream::DeadlinePassed() const { return deadline_ != 0 && GetTickCount64() >= deadline_; }

// Without a socket, or for a negative length, nothing is received or sent.
bool QvLanStream::Refuses(int32_t length, size_t* count, int* error) const {
  if (socket_ && length >= 0) {
    return false;
  }
  Store(count, size_t{0});
  // WSAEINVAL reports a negative length, WSAENOTSOCK a missing socket.
  Store(error, static_cast<int>(socket_ ? WSAEINVAL : WSAENOTSOCK));
  return true;
}

talk_base::StreamResult QvLanStream::Connect(const talk_base::SocketAddress& address, int* error,
                                             int32_t seconds, int32_t microseconds) {
  ASSERT(socket_ != NULL);
  if (!socket_) {
    Store(error, static_cast<int>(WSAENOTSOCK));
    return talk_base::SR_ERROR;
  }
  // Computed before the connect call, so the default applies even to the pending case below.
  const int wait = TimeoutSeconds(seconds, microseconds, connectTimeout_);
  if (socket_->Connect(address) < 0) {
    Store(error, LastError());
    return talk_base::SR_ERROR;
  }
  // A non-negative return with a would-block error means the connect is pending. Any other error
  // state is taken as connected at once.
  if (!IsWouldBlockError(LastError())) {
    return talk_base::SR_SUCCESS;
  }
  // A time-out leaves the connect pending and reports SR_BLOCK, so the caller may wait again or
  // give up.
  switch (Layer()->WaitForRequestedEvents(wait)) {
    case QvSocket::kWaitTimeout:
      return talk_base::SR_BLOCK;
    case QvSocket::kWaitFailed:
      Store(error, LastError());
      return talk_base::SR_ERROR;
    case QvSocket::kWaitEvent:
      // The event also comes for a refused connect; only a peer proves the connection.
      if (socket_->GetRemoteAddress().IsAny()) {
        Store(error, static_cast<int>(WSAENOTCONN));
        return talk_base::SR_ERROR;
      }
      return talk_base::SR_SUCCESS;
    default:
      // A break ends the wait, not the connect.
      return talk_base::SR_SUCCESS;
  }
}

// Halved: a value of 8192 makes SyncWrite send at most 4096 bytes per Send. A value of 1 gives 0,
// which lifts the limit.
void QvLanStream::SetWriteChunkLimit(int32_t bytes) { writeChunkLimit_ = bytes / 2; }

// A missing socket, and any socket state other than connecting or connected, report SS_CLOSED.
talk_base::StreamState QvLanStream::GetState() const {
  ASSERT(socket_ != NULL);
  if (!socket_) {
    return talk_base::SS_CLOSED;
  }
  switch (socket_->GetState()) {
    case talk_base::Socket::CS_CONNECTING:
      return talk_base::SS_OPENING;
    case talk_base::Socket::CS_CONNECTED:
      return talk_base::SS_OPEN;
    default:
      return talk_base::SS_CLOSED;
  }
}

// A single non-blocking receive. Would-block gives SR_BLOCK, and read is set only on success.
talk_base::StreamResult QvLanStream::Read(void* buffer, size_t length, size_t* read, int* error) {
  ASSERT(socket_ != NULL);
  if (!socket_) {
    Store(error, static_cast<int>(WSAENOTSOCK));
    return talk_base::SR_ERROR;
  }
  const int received = socket_->Recv(buffer, length);
  if (received < 0) {
    if (IsWouldBlockError(LastError())) {
      return talk_base::SR_BLOCK;
    }
    Store(error, LastError());
    return talk_base::SR_ERROR;
  }
  // A zero-length request that receives 0 bytes is a success. For a nonzero length, 0 bytes means
  // end of stream.
  if (received > 0 || length == 0) {
    Store(read, static_cast<size_t>(received));
    return talk_base::SR_SUCCESS;
  }
  return talk_base::SR_EOS;
}

talk_base::StreamResult QvLanStream::Write(const void* data, size_t length, size_t* written,
                                           int* error) {
  // A longer block goes out in part; the count tells the caller where it stopped.
  const int32_t part = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
  // Passing 0 seconds and 0 microseconds makes SyncWrite use writeTimeout_.
  return SyncWrite(data, part, written, error, 0, 0);
}

// A socket already closed is left alone. Otherwise closed_ makes later SyncRead calls fail with
// WSAENOTSOCK, and the break event wakes a read that is waiting.
void QvLanStream::Close() {
  ASSERT(socket_ != NULL);
  if (!socket_ || socket_->GetState() == talk_base::Socket::CS_CLOSED) {
    return;
  }
  closed_ = true;
  Layer()->SetBreakEvent();
}

// Receives in pieces until length bytes are in. Each failure goes to ReadAgain, which either waits
// and continues or sets result and error and ends the loop. After the early checks, read always
// gets the number of bytes received, even on error or time-out.
talk_base::StreamResult QvLanStream::SyncRead(void* buffer, int32_t length, size_t* read,
                                              int* error, int32_t seconds,
                                              int32_t microseconds) {
  ASSERT(socket_ != NULL);
  Store(read, size_t{0});
  if (closed_) {
    Store(error, static_cast<int>(WSAENOTSOCK));
    return talk_base::SR_ERROR;
  }
  // While held, a read returns no data, with SR_BLOCK and WSAEWOULDBLOCK.
  if (held_) {
    Store(error, static_cast<int>(WSAEWOULDBLOCK));
    return talk_base::SR_BLOCK;
  }
  if (Refuses(length, read, error)) {
    return talk_base::SR_ERROR;
  }
  // Cleared first, so a caller whose buffer fills sees 0.
  Store(error, kNoError);
  const int wait = TimeoutSeconds(seconds, microseconds, readTimeout_);
  char* bytes = static_cast<char*>(buffer);
  int32_t got = 0;
  talk_base::StreamResult result = talk_base::SR_SUCCESS;
  int retries = 0;
  while (got < length) {
    // For example, a length of 5000 is received as 2048, 2048 and then 904 bytes when each receive
    // fills its piece.
    const int received = socket_->Recv(bytes + got, std::min(length - got, kReadPiece));
    if (received >= 0) {
      got += received;
      retries = 0;
    } else if (!ReadAgain(wait, &retries, error, &result)) {
      break;
    }
  }
  Store(read, static_cast<size_t>(got));
  return result;
}

// After a failed receive: true to receive again, otherwise the result and error say why not.
bool QvLanStream::ReadAgain(int seconds, int* retries, int* error,
                            talk_base::StreamResult* result) {
  const int lastError = LastError();
  if (IsWouldBlockError(lastError)) {
    return WaitToRead(seconds, error, result);
  }
  // WSAENOTSOCK, or a caller with no error pointer, is never retried. Other codes are stored in
  // error, and only 0 and EINVAL are retried at once.
  if (lastError != WSAENOTSOCK && error) {
    *error = lastError;
    if (IsRetriedAtOnce(lastError)) {
      if (++*retries <= kImmediateRetryLimit) {
        return true;
      }
      LOG(LS_ERROR) << "Socket read - error " << lastError << " persists after " << *retries - 1
                    << " retries, stream type:" << streamType_;
    }
  }
  return EndRead(talk_base::SR_ERROR, lastError, error, result);
}

// A readable event continues the loop unless Close or HoldOn came meanwhile. A break ends the read
// with SR_ERROR when Close caused it, and otherwise with SR_BLOCK (BreakWait or HoldOn). A
// time-out gives SR_BLOCK with WSAEWOULDBLOCK.
bool QvLanStream::WaitToRead(int seconds, int* error, talk_base::StreamResult* result) {
  // A passed deadline blocks at once instead of starting a 0 ms wait.
  if (DeadlinePassed()) {
    return EndRead(talk_base::SR_BLOCK, WSAEWOULDBLOCK, error, result);
  }
  switch (Layer()->WaitForEventsFor(talk_base::DE_READ, WaitMs(seconds))) {
    case QvSocket::kWaitEvent:
      if (closed_ || socket_->GetState() == talk_base::Socket::CS_CLOSED) {
        return EndRead(talk_base::SR_ERROR, LastError(), error, result);
      }
      if (held_) {
        LOG(LS_INFO) << "Stream has hold on, stream type:" << streamType_;
        return EndRead(talk_base::SR_BLOCK, WSAEWOULDBLOCK, error, result);
      }
      return true;
    case QvSocket::kWaitBreak:
      if (closed_) {
        return EndRead(talk_base::SR_ERROR, LastError(), error, result);
      }
      return EndRead(talk_base::SR_BLOCK, WSAEWOULDBLOCK, error, result);
    case QvSocket::kWaitTimeout:
      return EndRead(talk_base::SR_BLOCK, WSAEWOULDBLOCK, error, result);
    default:
      return EndRead(talk_base::SR_ERROR, LastError(), error, result);
  }
}

// Ends a SyncRead loop with the result and the error code; always false.
bool QvLanStream::EndRead(talk_base::StreamResult outcome, int code, int* error,
                          talk_base::StreamResult* result) {
  Store(error, code);
  *result = outcome;
  return false;
}

// Sends until all length bytes are out. Each Send is capped by writeChunkLimit_, and each failure
// goes to WriteAgain. On failure, written holds what went out before it.
talk_base::StreamResult QvLanStream::SyncWrite(const void* data, int32_t length, size_t* written,
                                               int* error, int32_t seconds,
                                               int32_t microseconds) {
  ASSERT(socket_ != NULL);
  // While held it returns at once and leaves written and error as they were.
  if (held_) {
    return talk_base::SR_BLOCK;
  }
  if (Refuses(length, written, error)) {
    return talk_base::SR_ERROR;
  }
  const int wait = TimeoutSeconds(seconds, microseconds, writeTimeout_);
  const char* bytes = static_cast<const char*>(data);
  int32_t sent = 0;
  int retries = 0;
  while (sent < length) {
    int32_t piece = length - sent;
    // For example, a limit of 4096 with 10000 bytes sends up to 4096, 4096 and then 1808.
    if (writeChunkLimit_ > 0) {
      piece = std::min(piece, writeChunkLimit_);
    }
    const int count = socket_->Send(bytes + sent, piece);
    if (count >= 0) {
      sent += count;
      retries = 0;
      continue;
    }
    talk_base::StreamResult result = talk_base::SR_ERROR;
    if (!WriteAgain(wait, &retries, error, &result, sent)) {
      Store(written, static_cast<size_t>(sent));
      return result;
    }
  }
  Store(written, static_cast<size_t>(length));
  return talk_base::SR_SUCCESS;
}

// After a failed send: true to send again, otherwise the result and error say why not.
bool QvLanStream::WriteAgain(int seconds, int* retries, int* error,
                             talk_base::StreamResult* result, size_t sent) {
  const int lastError = LastError();
  if (IsWouldBlockError(lastError)) {
    return WaitToWrite(seconds, error, result, sent);
  }
  // Without an error pointer nothing is retried at once. Codes 0 and EINVAL are retried up to
  // kImmediateRetryLimit times in a row.
  if (error) {
    *error = lastError;
    if (IsRetriedAtOnce(lastError) && ++*retries <= kImmediateRetryLimit) {
      return true;
    }
  }
  Store(error, LastError());
  LOG(LS_INFO) << "Socket write - write error, error:" << LastError() << ", written:" << sent
               << ", stream type:" << streamType_;
  *result = talk_base::SR_ERROR;
  return false;
}

bool QvLanStream::WaitToWrite(int seconds, int* error, talk_base::StreamResult* result,
                              size_t sent) {
  const int waitMs = WaitMs(seconds);
  // For room only, and with the network event reset after each wake: a wait that leaves it
  // set would make every later wait return at once, and the writer spin without end.
  const int outcome =
      DeadlinePassed() ? QvSocket::kWaitTimeout
                       : Layer()->WaitForEventsFor(talk_base::DE_WRITE, waitMs);
  switch (outcome) {
    case QvSocket::kWaitEvent:
      return true;
    // A time-out, or a deadline already passed, ends the write with SR_BLOCK and leaves error
    // untouched.
    case QvSocket::kWaitTimeout:
      LOG(LS_INFO) << "socket send failed, blocked, written:" << sent
                   << " ,stream type:" << streamType_;
      *result = talk_base::SR_BLOCK;
      return false;
    default:
      Store(error, LastError());
      LOG(LS_INFO) << "Socket write - wait failed, error:" << LastError() << ", written:" << sent
                   << ", stream type:" << streamType_;
      *result = talk_base::SR_ERROR;
      return false;
  }
}

// The base class receives the value too; connectTimeout_ keeps its default.
void QvLanStream::SetTimeout(int32_t seconds) {
  QvStream::SetTimeout(seconds);
  readTimeout_ = seconds;
  writeTimeout_ = seconds;
}

// Calls SyncRead for the rest of the buffer until it is full. A pass that brings data resets the
// count of empty passes. retryLimit empty passes in a row end the call with SR_ERROR and error -1.
// For example, with a limit of 3, three passes of 0 bytes fail the call.
talk_base::StreamResult QvLanStream::SyncReadAll(void* buffer, int32_t length, size_t* read,
                                                 int* error, int32_t retryLimit,
                                                 int32_t seconds, int32_t microseconds) {
  ASSERT(read);
  ASSERT(buffer);
  Store(read, size_t{0});
  if (held_) {
    return talk_base::SR_BLOCK;
  }
  if (Refuses(length, read, error)) {
    return talk_base::SR_ERROR;
  }
  // With no retries the first empty pass ends the call with that pass's result.
  const int32_t kNoRetries = -1;
  // A negative retryLimit skips the loop, so the call fails at once with -1.
  int32_t tries = retryLimit == 0 ? kNoRetries : 0;
  char* bytes = static_cast<char*>(buffer);
  int32_t got = 0;
  talk_base::StreamResult result = talk_base::SR_SUCCESS;
  while (got < length && tries < retryLimit) {
    size_t passed = 0;
    int passError = kNoError;
    result = SyncRead(bytes + got, length - got, &passed, &passError, seconds, microseconds);
    // Only an error other than EINTR ends the call with that error. An EINTR pass keeps its bytes
    // and, when it got none, counts as an empty pass.
    if (result == talk_base::SR_ERROR && passError != kInterrupted) {
      Store(error, passError);
      return result;
    }
    // A block caused by hold-on ends the call. Other blocks, such as a time-out, still add their
    // bytes and continue.
    if (result == talk_base::SR_BLOCK && held_) {
      Store(error, passError);
      return result;
    }
    got += static_cast<int32_t>(passed);
    if (result == talk_base::SR_EOS) {
      LOG(LS_INFO) << "socket eos!!! stream type:" << streamType_;
    }
    if (passed > 0) {
      if (tries != kNoRetries) {
        tries = 0;
      }
      continue;
    }
    if (tries == kNoRetries) {
      break;
    }
    ++tries;
    LOG(LS_INFO) << "Try to read again. Times:" << tries << ", stream type:" << streamType_;
  }
  if (tries >= retryLimit) {
    Store(error, -1);
    LOG(LS_ERROR) << "Try to read data over max try time - failed. stream type:" << streamType_;
    return talk_base::SR_ERROR;
  }
  Store(read, static_cast<size_t>(got));
  return result;
}

// Calls SyncWrite with a 3-second wait per pass until all data is out. A time-out is only logged
// and retried, so without a deadline the call waits until the peer takes the data, a send fails,
// or hold-on starts. On SR_ERROR the error is refreshed from the socket.
talk_base::StreamResult QvLanStream::SyncWriteAll(const void* data, int32_t data_len,
                                                  size_t* written, int* error) {
  ASSERT(data_len);
  ASSERT(data);
  if (held_) {
    return talk_base::SR_BLOCK;
  }
  if (Refuses(data_len, written, error)) {
    return talk_base::SR_ERROR;
  }
  const char* bytes = static_cast<const char*>(data);
  int32_t total = 0;
  while (total < data_len) {
    size_t passed = 0;
    const talk_base::StreamResult result =
        SyncWrite(bytes + total, data_len - total, &passed, error, kWriteAllPassSeconds, 0);
    total += static_cast<int32_t>(passed);
    if (result == talk_base::SR_ERROR) {
      Store(error, LastError());
      Store(written, static_cast<size_t>(total));
      return result;
    }
    if (result == talk_base::SR_BLOCK) {
      if (held_) {
        Store(written, static_cast<size_t>(total));
        return result;
      }
      LOG(LS_INFO) << "sync write failed, block. written:" << passed
                   << ", stream type:" << streamType_;
      // Once a pass has blocked, the deadline is the only thing that stops further passes.
      if (DeadlinePassed()) {
        Store(written, static_cast<size_t>(total));
        return result;
      }
    }
  }
  Store(written, static_cast<size_t>(data_len));
  return talk_base::SR_SUCCESS;
}

// Swaps the SignalEvent handler for the dropping one and sets held_ for the Sync operations. It
// then breaks any wait, so a blocked read returns SR_BLOCK.
bool QvLanStream::HoldOn() {
  ASSERT(socket_ != NULL);
  if (!socket_) {
    return false;
  }
  // Held twice, the stream still drops each readable event's data once.
  SignalEvent.disconnect(this);
  SignalEvent.connect(this, &QvLanStream::HoldOnStreamEvent);
  // A fresh 256 KiB buffer on each call; reset frees the previous one.
  dropBuffer_.reset(new char[kDropBufferSize]);
  held_ = true;
  Layer()->SetBreakEvent();
  return true;
}

// Each readable event drains at most one buffer with a single non-blocking Read; the other events
// are only logged.
void QvLanStream::HoldOnStreamEvent(talk_base::StreamInterface* stream, int events, int error) {
  switch (events) {
    case talk_base::SE_READ: {
      LOG(LS_INFO) << kHoldOnTag << "HoldOn SE_READ";
      size_t dropped = 0;
      if (Read(dropBuffer_.get(), kDropBufferSize, &dropped, nullptr) == talk_base::SR_SUCCESS &&
          dropped > 0) {
        LOG(LS_INFO) << kHoldOnTag << "Read & drop bytes : " << dropped;
      }
      break;
    }
    case talk_base::SE_WRITE:
      LOG(LS_INFO) << kHoldOnTag << "SSR SE_WRITE";
      break;
    // Matches only the combined flags that OnConnectEvent sends, not any single flag.
    case kOpenEvents:
      LOG(LS_INFO) << kHoldOnTag << "SSR OPEN";
      break;
    case talk_base::SE_CLOSE:
      LOG(LS_INFO) << kHoldOnTag << "SSR SE_CLOSE";
      break;
    default:
      break;
  }
}

// Disconnects every SignalEvent handler bound to this stream, the dropping one included, and frees
// the buffer. It then drops what the layer's receive buffer holds, so data from before Continue is
// never read.
void QvLanStream::Continue() {
  ASSERT(socket_ != NULL);
  SignalEvent.disconnect(this);
  dropBuffer_.reset();
  if (socket_) {
    Layer()->CleanUpReceiveBuffer();
    // The break that hold-on set for a wait that never came would end the next read at once.
    Layer()->ResetBreakEvent();
  }
  held_ = false;
  LOG(LS_INFO) << "LanStream - continue, stream type:" << streamType_;
}

// Leaves held_ and closed_ as they are, so a waiting read ends with SR_BLOCK and WSAEWOULDBLOCK.
void QvLanStream::BreakWait() {
  if (socket_) {
    Layer()->SetBreakEvent();
  }
}

// These handlers turn socket signals into SignalEvent with stream flags; a connect reports open,
// readable and writable at once.
void QvLanStream::OnReadEvent(talk_base::AsyncSocket* socket) {
  ASSERT(socket == socket_);
  SignalEvent(this, talk_base::SE_READ, 0);
}

void QvLanStream::OnWriteEvent(talk_base::AsyncSocket* socket) {
  ASSERT(socket == socket_);
  SignalEvent(this, talk_base::SE_WRITE, 0);
}

void QvLanStream::OnConnectEvent(talk_base::AsyncSocket* socket) {
  ASSERT(socket == socket_);
  SignalEvent(this, kOpenEvents, 0);
}

void QvLanStream::OnCloseEvent(talk_base::AsyncSocket* socket, int error) {
  ASSERT(socket == socket_);
  SignalEvent(this, talk_base::SE_CLOSE, error);
}
